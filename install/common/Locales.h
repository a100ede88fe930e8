// The installer's eleven UI locales, their Windows language identifiers, and the choice of the
// default locale from the user's preferred UI languages.
#pragma once

#include "Windows.h"

#include <string>
#include <vector>

struct LocaleInfo {
    WORD langId;
    const char *name;
    const char *alias;  // shorter name used in some file names, or null
    WORD altLangIds[4]; // identifiers that select this locale, ended early by 0
};

class Locale {
public:
    class LocaleObserver {
    public:
        virtual ~LocaleObserver() = default;
        // false stops the iteration
        virtual bool visit(Locale locale) = 0;
    };

    Locale() = default; // en

    static Locale en();
    static Locale zh_CN();
    static Locale ja();
    static Locale zh_TW();
    static Locale de();
    static Locale es();
    static Locale fr();
    static Locale it();
    static Locale ko();
    static Locale pt_BR();
    static Locale sv();

    // Offers the locales in table order until the observer says stop.
    static void forEach(LocaleObserver &observer);

    WORD getLangId() const;
    std::string getName() const;
    std::string getAliasOrName() const;
    const LocaleInfo &getInfo() const;

    // The first locale whose langId is id.
    static bool tryFromLangId(WORD id, Locale &out);
    // As tryFromLangId; throws WpxError<std::runtime_error> "unsupported locale langId: <id>".
    static Locale fromLangId(WORD id);
    // The first locale whose alternative identifiers hold id.
    static bool isSupported(WORD id, Locale &out);

    // The user's preferred UI languages, fallbacks included, in the system's order.
    static std::vector<WORD> preferredLanguages();
    // The locale of the first preferred language that isSupported accepts; en when none is.
    static Locale getDefault();

    bool operator==(const Locale &other) const { return row == other.row; }
    bool operator!=(const Locale &other) const { return row != other.row; }

private:
    explicit Locale(int row) : row(row) {}
    int row = 0;
};
