// libFuzzer entry over admindb's CSV import parser; the sanitizers catch any read outside the input.
#include <cstdio>
#include <cstdlib>

#include "import_check.h"

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size)
{
    const std::string fault = fuzz_check::CheckImport(
        std::string_view(reinterpret_cast<const char*>(data), size), cli::Format::Csv);
    if (!fault.empty()) {
        std::fprintf(stderr, "csv import check failed: %s\n", fault.c_str());
        std::abort();
    }
    return 0;
}
