// Replays the checked-in corpora of the import fuzz targets through the same check the fuzzers
// apply, so that every build, not only a clang one, runs them.
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "admindb_bytes.h"
#include "import_check.h"

namespace {

namespace fs = std::filesystem;

void Replay(const fs::path& dir, cli::Format format)
{
    int replayed = 0;
    for (const auto& entry : fs::directory_iterator(dir)) {
        if (!entry.is_regular_file())
            continue;
        SCOPED_TRACE(entry.path().filename().string());
        const testing_support::Bytes bytes = testing_support::ReadBytes(entry.path());
        EXPECT_EQ(fuzz_check::CheckImport(std::string(bytes.begin(), bytes.end()), format), "");
        ++replayed;
    }
    EXPECT_GT(replayed, 0) << "no corpus in " << dir;
}

TEST(ImportCorpus, JsonInputsKeepTheParserProperties)
{
    Replay(ADMIN_FUZZ_DIR "/corpus-import-json", cli::Format::Json);
}

TEST(ImportCorpus, CsvInputsKeepTheParserProperties)
{
    Replay(ADMIN_FUZZ_DIR "/corpus-import-csv", cli::Format::Csv);
}

TEST(ImportCorpus, CheckHoldsForGeneratedEdgeInputs)
{
    // Sizes a small corpus does not reach: a full list, one admin over, and every field quoted.
    std::string json = "[", csv = "name,id,password,permissions\n";
    for (int i = 0; i < 1001; ++i) {
        const std::string n = std::to_string(i);
        json +=
            (i ? "," : "") + std::string(R"({"name":"a\u0090)") + n + R"(","id":"","permissions":["all"]})";
        csv += "\" a," + n + "\",\"\"\"\",\"\r\n\",kick\n";
        if (i == 999) {
            EXPECT_EQ(fuzz_check::CheckImport(json + "]", cli::Format::Json), "");
            EXPECT_EQ(fuzz_check::CheckImport(csv, cli::Format::Csv), "");
        }
    }
    EXPECT_EQ(fuzz_check::CheckImport(json + "]", cli::Format::Json), "");
    EXPECT_EQ(fuzz_check::CheckImport(csv, cli::Format::Csv), "");
}

} // namespace
