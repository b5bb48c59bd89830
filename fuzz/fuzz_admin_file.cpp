// libFuzzer entry over the "admindb" parser; the sanitizers catch any read outside the input.
#include <cstdio>
#include <cstdlib>

#include "fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size)
{
    const std::string fault = fuzz_check::CheckParse(data, size);
    if (!fault.empty()) {
        std::fprintf(stderr, "admindb parse check failed: %s\n", fault.c_str());
        std::abort();
    }
    return 0;
}
