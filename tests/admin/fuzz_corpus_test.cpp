// Replays the checked-in fuzz corpus through the same check the fuzzer applies, so that every
// build, not only a clang one, runs it.
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "admindb_bytes.h"
#include "fuzz_check.h"

namespace {

namespace fs = std::filesystem;
namespace ts = testing_support;

TEST(FuzzCorpus, EveryInputKeepsTheParserProperties)
{
    const fs::path dir = ADMIN_FUZZ_CORPUS_DIR;
    int replayed = 0;
    for (const auto& entry : fs::directory_iterator(dir)) {
        if (!entry.is_regular_file())
            continue;
        SCOPED_TRACE(entry.path().filename().string());
        const ts::Bytes bytes = ts::ReadBytes(entry.path());
        EXPECT_EQ(fuzz_check::CheckParse(bytes.data(), bytes.size()), "");
        ++replayed;
    }
    EXPECT_GT(replayed, 0) << "no corpus in " << dir;
}

TEST(FuzzCorpus, CheckHoldsForGeneratedEdgeFiles)
{
    // Sizes the hand-made corpus does not reach: a full table, one record over, and a full table
    // whose every field lacks its terminator.
    ts::Bytes unterminated = ts::NumberedFileBytes(1000);
    std::fill(unterminated.begin() + 4, unterminated.end(), 'u');
    for (const ts::Bytes& bytes : {ts::NumberedFileBytes(1000), ts::NumberedFileBytes(1001), unterminated})
        EXPECT_EQ(fuzz_check::CheckParse(bytes.data(), bytes.size()), "") << "size " << bytes.size();
}

} // namespace
