// mkmanpage TEMPLATE OUTPUT: the manual with its OPTIONS entries made from the option table
// (see app/ManPage.h). The output is written only when it changes.
#include "cli/ManPage.h"

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: mkmanpage TEMPLATE OUTPUT\n");
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "mkmanpage: cannot read %s\n", argv[1]);
        return 1;
    }
    const std::string text(std::istreambuf_iterator<char>(in), {});
    std::string page;
    std::string error;
    if (!dp::fillManPage(text, DP_VERSION, page, error)) {
        std::fprintf(stderr, "mkmanpage: %s: %s\n", argv[1], error.c_str());
        return 1;
    }
    std::ifstream old(argv[2], std::ios::binary);
    if (old && std::string(std::istreambuf_iterator<char>(old), {}) == page) return 0;
    std::ofstream out(argv[2], std::ios::binary | std::ios::trunc);
    out << page;
    out.close();
    if (!out) {
        std::fprintf(stderr, "mkmanpage: cannot write %s\n", argv[2]);
        return 1;
    }
    return 0;
}
