#include "catalog_check.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace translations {

namespace {

constexpr std::uint32_t kMagic = 0x950412de;
constexpr std::uint32_t kSwappedMagic = 0xde120495;

class CatalogReader {
  public:
    explicit CatalogReader(std::string_view bytes) : bytes_(bytes) {}

    bool ReadMagic()
    {
        const auto magic = Word(0, false);
        if (magic == kMagic)
            return true;
        if (magic == kSwappedMagic) {
            swapped_ = true;
            return true;
        }
        return false;
    }

    std::optional<std::uint32_t> Word(std::size_t offset) const { return Word(offset, swapped_); }

    // The string a table entry names, with the NUL after it, or nothing when it is not all there.
    std::optional<std::string_view> String(std::size_t table, std::uint32_t index) const
    {
        const auto length = Word(table + 8 * std::size_t{index});
        const auto offset = Word(table + 8 * std::size_t{index} + 4);
        if (!length || !offset || *offset > bytes_.size() || *length >= bytes_.size() - *offset)
            return std::nullopt;
        return bytes_.substr(*offset, *length);
    }

  private:
    std::optional<std::uint32_t> Word(std::size_t offset, bool swapped) const
    {
        if (offset > bytes_.size() || bytes_.size() - offset < 4)
            return std::nullopt;
        std::uint32_t value = 0;
        for (int i = 0; i < 4; ++i) {
            const auto byte = static_cast<unsigned char>(bytes_[offset + (swapped ? 3 - i : i)]);
            value |= std::uint32_t{byte} << (8 * i);
        }
        return value;
    }

    std::string_view bytes_;
    bool swapped_ = false;
};

// The printf conversions of a text in order ("%s", "%d", ...), "%%" left out.
std::string Conversions(std::string_view text)
{
    std::string conversions;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%')
            continue;
        std::size_t j = i + 1;
        while (j < text.size() &&
               std::string_view("0123456789.-+ #'$*hlLqjzt").find(text[j]) != std::string_view::npos)
            ++j;
        if (j == text.size())
            return conversions + "!"; // a conversion cut off matches none
        if (text[j] != '%')
            conversions += text.substr(i, j + 1 - i);
        i = j;
    }
    return conversions;
}

// The NUL-separated forms of a plural entry, or the one text of another.
std::vector<std::string_view> Forms(std::string_view text)
{
    std::vector<std::string_view> forms;
    for (std::size_t start = 0;;) {
        const std::size_t end = text.find('\0', start);
        forms.push_back(
            text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
        if (end == std::string_view::npos)
            return forms;
        start = end + 1;
    }
}

} // namespace

bool IsSoundCatalog(std::string_view bytes)
{
    CatalogReader reader(bytes);
    if (!reader.ReadMagic())
        return false;
    const auto count = reader.Word(8);
    const auto sources = reader.Word(12);
    const auto translations = reader.Word(16);
    if (!count || !sources || !translations)
        return false;
    for (std::uint32_t i = 0; i < *count; ++i) {
        const auto source = reader.String(*sources, i);
        const auto translation = reader.String(*translations, i);
        if (!source || !translation)
            return false;
        if (source->empty())
            continue; // the header
        const std::vector<std::string_view> sourceForms = Forms(*source);
        for (const std::string_view form : Forms(*translation)) {
            const std::string used = Conversions(form);
            bool matches = false;
            for (const std::string_view sourceForm : sourceForms)
                matches = matches || used == Conversions(sourceForm);
            if (!matches)
                return false;
        }
    }
    return true;
}

} // namespace translations
