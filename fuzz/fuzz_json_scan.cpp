// libFuzzer entry comparing the import's in-place JSON scan with the library it stands in for; its
// corpus is the JSON import's.
#include <cstdio>
#include <cstdlib>

#include "json_scan_check.h"

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size)
{
    const std::string fault =
        fuzz_check::CheckScan(std::string_view(reinterpret_cast<const char*>(data), size), 8);
    if (!fault.empty()) {
        std::fprintf(stderr, "json scan check failed: %s\n", fault.c_str());
        std::abort();
    }
    return 0;
}
