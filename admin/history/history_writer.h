// Keeping the files that saves replace as versions in the history folder, and no more of them than
// asked: the history's side of a save, reached only through ReplacedFileKeeper.
#pragma once

#include <optional>
#include <string>

#include "file_system.h"
#include "safe_save.h"

namespace admin {

class HistoryWriter : public ReplacedFileKeeper {
  public:
    // Keeps the newest `keep` versions; 0 keeps none (and still closes those there are).
    explicit HistoryWriter(int keep) : keep_(keep) {}

    bool On() const override { return keep_ > 0; }
    // Versions that are the current file itself (a writer killed between its link and its rename)
    // are the current file, so they go.
    void ForgetLinksTo(const std::string& target, const fs::FileInfo& current) override;
    // A new version, numbered past every version there; stray copies of killed writers go first.
    bool Keep(const std::string& target, const fs::FileInfo& old, bool inPlace, std::string& version,
              fs::Failure& failure) override;
    void Discard(const std::string& version) override;
    // Makes every version no more readable than the file now is, as far as the writer may (its
    // owner, group or mode may have changed since they were kept), then keeps only the newest.
    void Written(const std::string& target, const std::string& version) override;

    // The history folder, made where missing and given the access of `file` as Keep gives it, also
    // where no version is kept: for what is kept beside the versions (the write log). Nothing when
    // it cannot be had, or would stay more readable than the file.
    const fs::Folder* Prepared(const std::string& target, const fs::FileInfo& file, fs::Failure& failure);

  private:
    // The history folder, opened once and without following links: every step of the save works in
    // that very folder, whatever is moved or linked in place of its name meanwhile.
    const fs::Folder* Existing(const std::string& target);

    int keep_;
    std::optional<fs::Folder> folder_;
};

} // namespace admin
