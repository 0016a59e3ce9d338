#include <cstdio>

int main() {
    std::puts("demoplayer: not yet wired");
    return 0;
}
