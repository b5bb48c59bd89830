// Opening the editor's history with 5000 kept versions: what the dialog reads (the versions, the
// write log read once, the file as it is now and what restoring the newest would change), the same
// with the filter by one admin, and the real dialog built, shown and painted. The dialog needs an X
// server: run it under tests/support/with-xvfb.sh. The versions are made by real logged writes, in a
// fresh directory under $ADMIN_BENCH_DIR (default: the system's temporary directory).
#include <wx/app.h>
#include <wx/init.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "admin_document.h"
#include "admin_file.h"
#include "bench_run.h"
#include "change_summary.h"
#include "history_dialog.h"
#include "logged_history.h"

namespace {

using bench::Check;

constexpr int kVersions = 5000;
constexpr int kAdmins = 100;

// A file of kAdmins admins written kVersions + 1 times, each write granting or revoking one
// permission of one admin with a reason, all versions kept.
std::string Fixture()
{
    static std::string path;
    if (!path.empty())
        return path;
    path = (bench::Dir() / "admindb").string();
    admin::AdminDocument document(path);
    document.Load();
    auto table = std::make_unique<admin::AdminTable>();
    for (int i = 0; i < kAdmins; ++i) {
        const int at = *table->AppendDefault();
        table->SetText(at, admin::TextField::Name, "admin" + std::to_string(i));
        table->SetText(at, admin::TextField::Id, "STEAM_0:1:" + std::to_string(100000 + i));
    }
    document.Replace(*table);
    admin::WriteOptions options;
    options.history.keep = kVersions;
    for (int w = 0; w <= kVersions; ++w) {
        if (w > 0)
            document.SetPermission(w % kAdmins, w % admin::PermissionCount,
                                   !document.Table().GetPermission(w % kAdmins, w % admin::PermissionCount));
        options.origin = admin::WriteOrigin{"admindb", "admindb set", "write " + std::to_string(w)};
        Check(document.Save(options).Written(), "write a version");
    }
    return path;
}

// What the dialog reads as it opens.
void BM_HistoryModel(benchmark::State& state)
{
    const std::string path = Fixture();
    for (auto _ : state) {
        const admin::LoggedHistory logged = admin::ReadLoggedHistory(path);
        auto current = std::make_unique<admin::AdminTable>();
        admin::LoadAdminFile(*current, path);
        auto newest = std::make_unique<admin::AdminTable>();
        admin::LoadVersion(logged.history.versions.front(), *newest);
        benchmark::DoNotOptimize(admin::RestoreDiffText(*current, *newest));
        Check(logged.history.versions.size() == kVersions && logged.ReplacedBy(kVersions - 1), "model");
    }
}

// The same, then the rows of one admin.
void BM_HistoryModelFiltered(benchmark::State& state)
{
    const std::string path = Fixture();
    for (auto _ : state) {
        const admin::LoggedHistory logged = admin::ReadLoggedHistory(path);
        const std::vector<std::size_t> rows = admin::VersionsTouching(logged, "admin7");
        Check(rows.size() == kVersions / kAdmins, "filter");
    }
}

// The real dialog: read, built, shown and painted, then closed.
void BM_HistoryDialog(benchmark::State& state)
{
    const std::string path = Fixture();
    for (auto _ : state) {
        HistoryDialog dialog(nullptr, path, std::string("admin7"));
        dialog.Show();
        wxTheApp->Yield();
        benchmark::DoNotOptimize(dialog.CellText(0, HistoryDialog::ColumnChanges));
        dialog.Hide();
    }
}

BENCHMARK(BM_HistoryModel)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HistoryModelFiltered)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HistoryDialog)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    wxApp::SetInstance(new wxApp());
    if (!wxEntryStart(argc, argv)) {
        std::fprintf(stderr, "history_bench: no display (run it under tests/support/with-xvfb.sh)\n");
        return 1;
    }
    const int status = bench::Main(argc, argv, "history_bench", {});
    wxEntryCleanup();
    return status;
}
