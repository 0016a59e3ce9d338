/* Linked into the sanitizer build only. Mesa unloads its drivers at exit; LeakSanitizer then
 * finds their allocations without the module that still referred to them and reports them as
 * leaks. A dlclose that leaves every module loaded keeps those references visible. */
#include <dlfcn.h>

int dlclose(void* handle) {
    (void)handle;
    return 0;
}
