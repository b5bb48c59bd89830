// Which catalog the editor takes for the user's language. On POSIX the language comes from the
// environment, which these tests set as a user's session would.
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "translations.h"
#include "user_languages.h"

namespace {

// Runs one parameterized test over a table of environments and checks which catalog name comes
// out. For each row, a guard object saves and clears the four language variables, the row's values
// are set, and the languages read from that environment are matched against a fixed catalog list.
// The guard's destructor then puts the process environment back, so rows don't affect each other.
// The order of this array matters: the test body pairs its values with these names by index.
const char* const kVariables[] = {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"};

// The language variables as a case sets them, the others unset; the test's own restored after.
class LanguageEnvironment {
  public:
    LanguageEnvironment()
    {
        for (std::size_t i = 0; i < std::size(kVariables); ++i) {
            if (const char* value = std::getenv(kVariables[i]))
                saved_[i] = value;
            // The value is copied into saved_ first, because the pointer from getenv may not
            // outlive a change to the environment.
            unsetenv(kVariables[i]);
        }
    }
    ~LanguageEnvironment()
    {
        for (std::size_t i = 0; i < std::size(kVariables); ++i) {
            if (saved_[i])
                setenv(kVariables[i], saved_[i]->c_str(), 1);
            else
                unsetenv(kVariables[i]);
        }
    }
    LanguageEnvironment(const LanguageEnvironment&) = delete;
    LanguageEnvironment& operator=(const LanguageEnvironment&) = delete;

    void Set(const char* name, const char* value) { setenv(name, value, 1); }

  private:
    // An empty optional means the variable was unset, which the destructor restores differently
    // from one set to an empty string.
    std::optional<std::string> saved_[std::size(kVariables)];
};

struct LanguageCase {
    const char* name;
    const char* language; // LANGUAGE, nullptr for unset
    const char* all;      // LC_ALL
    const char* messages; // LC_MESSAGES
    const char* lang;     // LANG
    const char* chosen;   // the catalog, "" for English
    friend std::ostream& operator<<(std::ostream& os, const LanguageCase& c) { return os << c.name; }
};

// For example, "it:es:de" gives "es": no "it" catalog is offered, and "es" comes before "de".
// "en_GB:de" gives "", since English ends the search although "de" is offered.
const LanguageCase kLanguages[] = {
    {"NothingSet", nullptr, nullptr, nullptr, nullptr, ""},
    {"Lang", nullptr, nullptr, nullptr, "de_DE.UTF-8", "de"},
    {"LangWithModifier", nullptr, nullptr, nullptr, "de_AT.UTF-8@euro", "de"},
    {"CountryOfItsOwn", nullptr, nullptr, nullptr, "pt_BR.UTF-8", "pt_BR"},
    {"AnotherCountrysCatalog", nullptr, nullptr, nullptr, "pt_PT.UTF-8", "pt_BR"},
    {"MessagesBeforeLang", nullptr, nullptr, "ru_RU.UTF-8", "de_DE.UTF-8", "ru"},
    {"AllBeforeMessages", nullptr, "pl_PL.UTF-8", "ru_RU.UTF-8", "de_DE.UTF-8", "pl"},
    {"LanguageBeforeAll", "fr", "pl_PL.UTF-8", nullptr, nullptr, "fr"},
    {"LanguageListInOrder", "it:es:de", nullptr, nullptr, "C.UTF-8", "es"},
    {"LanguageListThenLocale", "it:nl", nullptr, nullptr, "ru_RU.UTF-8", "ru"},
    {"EnglishFirst", "en_GB:de", nullptr, nullptr, "de_DE.UTF-8", ""},
    {"EnglishLocale", nullptr, "en_US.UTF-8", nullptr, "de_DE.UTF-8", ""},
    {"NoTranslationAsked", nullptr, "C", nullptr, "de_DE.UTF-8", ""},
    {"PosixLocale", nullptr, nullptr, "POSIX", "ru_RU.UTF-8", ""},
    {"SetToNothingIsUnset", "", "", nullptr, "es_ES.UTF-8", "es"},
    {"NoCatalog", "ja:zh_CN", nullptr, nullptr, "ko_KR.UTF-8", ""},
};

class UserLanguage : public ::testing::TestWithParam<LanguageCase> {};

TEST_P(UserLanguage, PicksTheCatalogAsGettextReadsTheEnvironment)
{
    const LanguageCase& c = GetParam();
    LanguageEnvironment environment;
    const char* const values[] = {c.language, c.all, c.messages, c.lang};
    for (std::size_t i = 0; i < std::size(kVariables); ++i) {
        // A null must not reach setenv; skipping it leaves the variable as the constructor left
        // it, unset.
        if (values[i])
            environment.Set(kVariables[i], values[i]);
    }
    // Rows rely on what is absent here too: adding "it" or "nl" would change the expected results
    // of the list cases.
    wxArrayString available;
    for (const char* catalog : {"de", "es", "fr", "pl", "pt_BR", "ru"})
        available.Add(catalog);
    EXPECT_EQ(translations::ChooseLanguage(platform::UserLanguages(), available), c.chosen);
}

// GoogleTest needs these names to be unique and made of letters, digits or underscores, so a new
// row's name must be too.
INSTANTIATE_TEST_SUITE_P(Environment, UserLanguage, ::testing::ValuesIn(kLanguages),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
