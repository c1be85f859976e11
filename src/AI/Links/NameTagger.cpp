/*
 * Finds the names in a sentence by cutting it at spaces, gathering capitalised words into runs and
 * checking each finished run against word lists. tag() drives this: a run closes at a lower-case
 * word, at punctuation or at the end, and tagOf() then tries organization, place and person in
 * that order. A run that matches no list is dropped, so no returned token carries otherWord. The
 * lists sit in function-local statics that are filled on first use and only read afterwards.
 */
#include "AI/Links/NameTagger.h"

#include "AI/AILog.h"
#include "AI/Links/LinkMatch.h"
#include "Advice/TextUnits.h"

#include <QFile>
#include <QSet>

#include <unicode/locid.h>
#include <unicode/strenum.h>
#include <unicode/timezone.h>
#include <unicode/unistr.h>

#include <memory>

namespace {

// The given names come from public-domain lists of English first names (see the licence beside them). They are
// kept folded, as the words are looked up: the lists mostly drop accents, so "José" has to meet "Jose".
QSet<QString> loadGivenNames()
{
    QFile file(QStringLiteral(":/Links/given-names.txt"));
    QSet<QString> names;
    // givenNames() keeps the empty set for the life of the process, so the file is not tried again
    // and this line is logged once.
    if (!file.open(QIODevice::ReadOnly)) {
        qCWarning(lcAI) << "The list of given names is missing, so no typed name reads as a person's";
        return names;
    }
    const QList<QByteArray> lines = file.readAll().split('\n');
    names.reserve(lines.size());
    // Trimming also takes off the "\r" of a Windows line end, and the empty piece after a final
    // newline is skipped.
    for (const QByteArray &line : lines)
        if (!line.trimmed().isEmpty())
            names.insert(TextUnits::folded(QString::fromUtf8(line.trimmed())));
    return names;
}

const QSet<QString> &givenNames()
{
    static const QSet<QString> names = loadGivenNames();
    return names;
}

// Both libraries hold UTF-16, so the units are copied as they are. The length is passed because
// ICU's buffer need not end in a zero.
QString fromIcu(const icu::UnicodeString &text)
{
    return QString(reinterpret_cast<const QChar *>(text.getBuffer()), text.length());
}

// Every entry is lower case with plain spaces, as tagOf() looks a run up in that form.
QSet<QString> loadPlaces()
{
    QSet<QString> places;
    const icu::Locale english("en");
    // ICU's array of country codes ends in a null pointer, which stops the loop.
    for (const char *const *country = icu::Locale::getISOCountries(); *country; ++country) {
        icu::UnicodeString shown;
        icu::Locale(nullptr, *country).getDisplayCountry(english, shown);
        places.insert(fromIcu(shown).toLower());
    }
    UErrorCode status = U_ZERO_ERROR;
    const std::unique_ptr<icu::StringEnumeration> zones(icu::TimeZone::createTimeZoneIDEnumeration(
        UCAL_ZONE_TYPE_CANONICAL_LOCATION, nullptr, nullptr, status));
    if (U_SUCCESS(status) && zones) {
        while (const icu::UnicodeString *id = zones->snext(status)) {
            if (U_FAILURE(status))
                break;
            const QString zone = fromIcu(*id);
            // Keeps what follows the last slash: "America/New_York" becomes "new york". Without a
            // slash lastIndexOf gives -1, so the cut starts at 0 and keeps the whole id.
            places.insert(zone.mid(zone.lastIndexOf(QLatin1Char('/')) + 1).replace(QLatin1Char('_'), QLatin1Char(' ')).toLower());
        }
    }
    for (const char *state :
         {"alabama", "alaska", "arizona", "arkansas", "california", "colorado", "connecticut", "delaware", "florida",
          "georgia", "hawaii", "idaho", "illinois", "indiana", "iowa", "kansas", "kentucky", "louisiana", "maine",
          "maryland", "massachusetts", "michigan", "minnesota", "mississippi", "missouri", "montana", "nebraska",
          "nevada", "new hampshire", "new jersey", "new mexico", "new york", "north carolina", "north dakota", "ohio",
          "oklahoma", "oregon", "pennsylvania", "rhode island", "south carolina", "south dakota", "tennessee", "texas",
          "utah", "vermont", "virginia", "washington", "west virginia", "wisconsin", "wyoming"})
        places.insert(QString::fromLatin1(state));
    return places;
}

const QSet<QString> &places()
{
    static const QSet<QString> set = loadPlaces();
    return set;
}

// Words a company's name ends in besides its legal form.
const QSet<QString> &organizationEndings()
{
    static const QSet<QString> set = {
        QStringLiteral("group"),   QStringLiteral("holdings"),     QStringLiteral("technologies"), QStringLiteral("technology"),
        QStringLiteral("systems"), QStringLiteral("labs"),         QStringLiteral("partners"),     QStringLiteral("ventures"),
        QStringLiteral("capital"), QStringLiteral("industries"),   QStringLiteral("solutions"),    QStringLiteral("software"),
        QStringLiteral("bank"),    QStringLiteral("university"),   QStringLiteral("institute"),    QStringLiteral("foundation"),
        QStringLiteral("gmbh"),    QStringLiteral("ag"),           QStringLiteral("sa"),           QStringLiteral("bv"),
        QStringLiteral("pty"),     QStringLiteral("associates"),   QStringLiteral("robotics"),     QStringLiteral("networks")};
    return set;
}

// Compared as typed, so only a lower-case particle joins; "Van" is a capitalised word like any
// other.
const QSet<QString> &joiningParticles()
{
    static const QSet<QString> set = {
        QStringLiteral("de"),   QStringLiteral("van"), QStringLiteral("von"), QStringLiteral("der"),  QStringLiteral("den"),
        QStringLiteral("da"),   QStringLiteral("del"), QStringLiteral("della"), QStringLiteral("di"), QStringLiteral("du"),
        QStringLiteral("la"),   QStringLiteral("le"),  QStringLiteral("bin"), QStringLiteral("al"),   QStringLiteral("dos"),
        QStringLiteral("das")};
    return set;
}

// A first character outside the basic plane takes two UTF-16 units, which are joined into one code
// point before its case is asked.
bool capitalised(const QString &word)
{
    return !word.isEmpty() && QChar::isUpper(word.at(0).isHighSurrogate() && word.size() > 1
                                                 ? QChar::surrogateToUcs4(word.at(0), word.at(1))
                                                 : char32_t(word.at(0).unicode()));
}

// The order decides between lists: a run that opens with a given name but ends in a company word
// is an organization. That needs two words, so "Bank" alone is none. The run must not be empty, as
// its first and last words are read unchecked.
NameTagger::Tag tagOf(const QStringList &run)
{
    using NameTagger::Tag;
    const QStringList last = LinkMatch::words(run.constLast());
    if (run.size() > 1 && !last.isEmpty() &&
        (LinkMatch::legalForms().contains(last.constLast()) || organizationEndings().contains(last.constLast())))
        return Tag::organizationName;
    // The whole run has to be the place: "Paris" is one, while "Paris Smith" goes on to the
    // given-name test.
    if (places().contains(run.join(QLatin1Char(' ')).toLower()))
        return Tag::placeName;
    if (NameTagger::isGivenName(run.constFirst()))
        return Tag::personalName;
    return Tag::otherWord;
}

} // namespace

namespace NameTagger {

bool isGivenName(const QString &word)
{
    return givenNames().contains(TextUnits::folded(word));
}

QList<Token> tag(const QString &sentence)
{
    QList<Token> tokens;
    QStringList run;
    // A particle waits here until a capitalised word follows. "Vincent van Gogh" becomes one run,
    // but in "Anna de left" the "de" is dropped when "left" closes the run. Only one is held at a
    // time; a second in a row closes the run.
    QStringList pendingParticles;
    const auto close = [&] {
        if (!run.isEmpty()) {
            const Tag t = tagOf(run);
            if (t != Tag::otherWord)
                tokens.append({run.join(QLatin1Char(' ')), t});
        }
        run.clear();
        pendingParticles.clear();
    };
    for (QString word : sentence.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        bool ends = false;
        // The full stop is not among these marks, so an initial such as "M." keeps its dot and
        // does not end the run.
        while (!word.isEmpty() && QStringLiteral(",;:!?\"()").contains(word.back())) {
            word.chop(1);
            ends = true;
        }
        if (capitalised(word)) {
            run += pendingParticles;
            pendingParticles.clear();
            run.append(word);
        } else if (!run.isEmpty() && joiningParticles().contains(word) && pendingParticles.isEmpty()) {
            pendingParticles.append(word);
        } else {
            close();
        }
        // The word joins its run before its punctuation closes it, so "Anna, Paris" gives two
        // runs.
        if (ends)
            close();
    }
    close();
    return tokens;
}

} // namespace NameTagger
