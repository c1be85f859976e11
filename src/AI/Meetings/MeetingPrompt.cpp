/*
 * Turns calendar events into recording offers and carries the user's answer through to the
 * recorder. A tick, a calendar change or start() leads to check(), which asks the store;
 * offerFrom() then picks one event with meeting(), saves it under its key and shows it. answer(),
 * record() and dismiss() act on the user's choice. m_pending is the banner's offer, while the
 * saved offers in the preferences outlast both the banner and the launch. A ticket from m_asks
 * marks the one question whose answer still counts: a newer question or stop() makes older tickets
 * void.
 */
#include "AI/Meetings/MeetingPrompt.h"

#include "AI/AILog.h"
#include "AI/Meetings/MeetingRecorder.h"
#include "Advice/TextUnits.h"
#include "App/Core/Messages.h"
#include "App/Editing/EditorSession.h"
#include "App/Shell/AppModel.h"
#include "App/Shell/Settings/GeneralSettingsModel.h"
#include "Calendar/CalendarError.h"
#include "Calendar/CalendarStore.h"
#include "Calendar/MeetingNotifier.h"
#include "Platform/Setting.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

using namespace std::chrono_literals;

namespace {

// The notifier's last word on permission, kept so that offerFrom() can decide at once without
// waiting for it.
const Setting<bool> notificationsAllowed{"meetings.notifications", false};
// JSON of the offers that can still be answered, with the whole event in each. An entry goes when
// it is recorded, refused on its notification, or over.
const Setting<QString> offersSetting{"meetings.offers", QString()};
// Map from offer key to the meeting's end, in seconds since 1970. It blocks a second offer, so its
// entries stay after an answer, unlike those in "meetings.offers".
const char *const offeredKey = "meetings.offered";

// A meeting is offered from a minute before its start to five minutes after it, and only up to six hours long.
constexpr qint64 kOfferAhead = 60;
constexpr qint64 kOfferLate = 300;
constexpr qint64 kLongestMeeting = 21600;

// The JSON coder's date form: seconds since 2001-01-01 00:00 UTC.
constexpr qint64 kSince2001 = 978307200;

// Keeps milliseconds as a fraction: 2001-01-01 00:00:01.500 UTC is stored as 1.5.
double toStored(const QDateTime &when) { return double(when.toMSecsSinceEpoch()) / 1000.0 - double(kSince2001); }
QDateTime fromStored(double seconds)
{
    // Rounded, not cut off: a double can land just below the whole millisecond. A 09:00:00.000
    // start read back as 08:59:59.999 would fall into the second before and get a different key().
    return QDateTime::fromMSecsSinceEpoch(qint64(std::llround((seconds + double(kSince2001)) * 1000.0)), Qt::UTC);
}

QJsonObject toJson(const CalendarEvent &event)
{
    QJsonObject out{{QStringLiteral("id"), event.id},
                    {QStringLiteral("title"), event.title},
                    {QStringLiteral("start"), toStored(event.start)},
                    {QStringLiteral("end"), toStored(event.end)}};
    // An absent value is left out, never written as null: optionalString() takes a missing field
    // as none but a null as unreadable.
    if (event.location)
        out.insert(QStringLiteral("location"), *event.location);
    if (event.url)
        out.insert(QStringLiteral("url"), event.url->toString(QUrl::FullyEncoded));
    QJsonArray people;
    for (const CalendarPerson &person : event.people) {
        QJsonObject one{{QStringLiteral("isMe"), person.isMe}};
        if (person.name)
            one.insert(QStringLiteral("name"), *person.name);
        if (person.email)
            one.insert(QStringLiteral("email"), *person.email);
        people.append(one);
    }
    out.insert(QStringLiteral("people"), people);
    return out;
}

// Tells three cases apart: missing gives none, a string gives its text, and anything else clears
// `readable`. The flag is never set back to true, so one flag can gather the result of several
// calls, and the caller must test it before using what was returned.
std::optional<QString> optionalString(const QJsonObject &object, const QString &name, bool &readable)
{
    const QJsonValue value = object.value(name);
    if (value.isUndefined())
        return std::nullopt;
    if (!value.isString())
        readable = false;
    return value.toString();
}

std::optional<CalendarEvent> fromJson(const QJsonValue &value)
{
    const QJsonObject object = value.toObject();
    const QJsonValue id = object.value(QStringLiteral("id"));
    const QJsonValue title = object.value(QStringLiteral("title"));
    const QJsonValue start = object.value(QStringLiteral("start"));
    const QJsonValue end = object.value(QStringLiteral("end"));
    const QJsonValue people = object.value(QStringLiteral("people"));
    // toObject() gives an empty object for a value of another kind, so the reads above do no harm
    // and the type is judged here, together with the required fields.
    if (!value.isObject() || !id.isString() || !title.isString() || !start.isDouble() || !end.isDouble() ||
        !people.isArray())
        return std::nullopt;
    bool readable = true;
    CalendarEvent event;
    event.id = id.toString();
    event.title = title.toString();
    event.start = fromStored(start.toDouble());
    event.end = fromStored(end.toDouble());
    event.location = optionalString(object, QStringLiteral("location"), readable);
    if (const std::optional<QString> url = optionalString(object, QStringLiteral("url"), readable))
        event.url = QUrl(*url);
    QList<CalendarPerson> attendees;
    for (const QJsonValue &one : people.toArray()) {
        const QJsonObject person = one.toObject();
        // One unreadable person rejects the whole event, so an offer is never restored with part
        // of its attendees.
        if (!one.isObject() || !person.value(QStringLiteral("isMe")).isBool())
            return std::nullopt;
        attendees.append({optionalString(person, QStringLiteral("name"), readable),
                          optionalString(person, QStringLiteral("email"), readable),
                          person.value(QStringLiteral("isMe")).toBool()});
    }
    if (!readable)
        return std::nullopt;
    event.setPeople(std::move(attendees));
    return event;
}

bool isLineBreak(QChar c)
{
    return c == u'\n' || c == u'\r' || c == u'\v' || c == u'\f' || c == QChar(0x85) || c == QChar(0x2028) ||
           c == QChar(0x2029);
}

// Text from an invitation, put on one line: in a page a line break could start a heading or a link definition.
QString oneLine(QString text)
{
    // Replaced one for one, so the length stays the same and a CR LF pair becomes two spaces.
    for (QChar &c : text)
        if (isLineBreak(c))
            c = u' ';
    return text;
}

} // namespace

// Keeps references only, so everything passed in must outlive this object. Nothing is watched and
// no answer is taken until start().
MeetingPrompt::MeetingPrompt(AppModel &model, CalendarStore &store, MeetingNotifier &notifier,
                             MeetingRecorder &recorder, MeetingTemplates &templates, QObject *parent)
    : QObject(parent), m_model(model), m_store(store), m_notifier(notifier), m_recorder(recorder),
      m_templates(templates)
{
}

// Turning on asks in sequence: calendar access first, without which the offer stays off, then
// notifications. A refusal of notifications is only reported, since the banner works without them,
// and the future still holds true.
QFuture<bool> MeetingPrompt::setEnabled(bool on)
{
    Prefs &prefs = m_model.prefs();
    if (!on) {
        GeneralSettings::offerToRecord.write(prefs, false);
        stop();
        return QtFuture::makeReadyFuture(false);
    }
    return m_store.requestEventAccess()
        .then(this,
              [this](bool granted) -> QFuture<bool> {
                  Prefs &prefs = m_model.prefs();
                  if (!granted) {
                      GeneralSettings::offerToRecord.write(prefs, false);
                      status(CalendarError::noAccessSentence());
                      return QtFuture::makeReadyFuture(false);
                  }
                  // Written before start(), which reads this setting and would otherwise return
                  // without watching.
                  GeneralSettings::offerToRecord.write(prefs, true);
                  return m_notifier.authorize().then(this, [this](bool allowed) {
                      notificationsAllowed.write(m_model.prefs(), allowed);
                      if (!allowed)
                          status(MeetingNotifier::notificationsOffSentence());
                      start();
                      return true;
                  });
              })
        .unwrap();
}

void MeetingPrompt::start()
{
    // Done once, and before the setting is looked at: a notification left from earlier can be
    // answered even while the offer is off.
    if (!m_takesAnswers) {
        m_takesAnswers = true;
        m_notifier.setReceiver(this, [this](const QString &key, bool record) { answer(key, record); });
    }
    forgetEnded(m_model.clock().now());
    // The m_running test makes a second call harmless; without it the store's signal would be
    // connected twice.
    if (!GeneralSettings::offerToRecord.read(m_model.prefs()) || m_running)
        return;
    m_running = true;
    scheduleTick();
    m_calendarWatch = connect(&m_store, &CalendarStore::changed, this, &MeetingPrompt::check);
    m_notifier.isAuthorized().then(this, [this](bool allowed) {
        // stop() may have run while the notifier was being asked.
        if (!m_running)
            return;
        notificationsAllowed.write(m_model.prefs(), allowed);
        check();
    });
}

void MeetingPrompt::stop()
{
    // Saved offers are left alone, so answer() can still find them.
    m_running = false;
    m_tick.cancel();
    disconnect(m_calendarWatch);
    // An answer still on its way now fails isLatest(). Clearing m_askedAt as well lets the first
    // check after a restart ask at once instead of waiting for a question nobody listens to.
    m_asks.invalidate();
    m_askedAt.reset();
    m_askAgain = false;
    setPending(std::nullopt);
}

void MeetingPrompt::scheduleTick()
{
    // Each scheduled call arms the next one before it checks, so the ticking goes on however early
    // check() returns. m_tick holds the newest call, which is the one stop() has to cancel.
    m_tick = m_model.clock().schedule(checkEvery, this, [this] {
        scheduleTick();
        check();
    });
}

// Tested both before the calendar is asked and after it answers, since the setting, the banner and
// the recorder can all change in between.
bool MeetingPrompt::mayOffer() const
{
    return GeneralSettings::offerToRecord.read(m_model.prefs()) && !m_pending &&
           m_recorder.phase() == MeetingRecorder::Phase::idle;
}

void MeetingPrompt::endPendingIfOver(const QDateTime &now)
{
    // The end itself counts as over, as it does in forgetEnded() and meeting().
    if (m_pending && now >= m_pending->end) {
        m_notifier.withdraw(key(*m_pending));
        setPending(std::nullopt);
    }
}

// Clears out what has ended before it tests mayOffer(), because an ended meeting left in m_pending
// would block the next one.
void MeetingPrompt::check()
{
    const QDateTime now = m_model.clock().now();
    endPendingIfOver(now);
    forgetEnded(now);
    if (!mayOffer())
        return;
    // A question is still open and within its time: the wish to look again is only noted, and
    // settled() acts on it. However many checks come meanwhile, one more question follows.
    if (m_askedAt && m_askedAt->msecsTo(now) < calendarPatience.count()) {
        m_askAgain = true;
        return;
    }
    if (m_askedAt)
        qCInfo(lcAI) << "The calendar gave no events within" << calendarPatience.count() << "ms; asking it again";
    // Voids the ticket of a question that ran out of time, so that its late answer can't make an
    // offer beside the new one.
    const LatestRequest::Ticket ticket = m_asks.issue();
    m_askedAt = now;
    m_askAgain = false;
    // At 10:00:00 this asks for 03:55:00 to 10:01:01. The extra second is there because meeting()
    // counts whole seconds: a start 60.9 s ahead still counts as 60 and has to be in the range.
    m_store.events(now.addSecs(-(kLongestMeeting + kOfferLate)), now.addSecs(kOfferAhead + 1))
        .then(this,
              [this, ticket](const QList<CalendarEvent> &events) {
                  if (!m_asks.isLatest(ticket))
                      return;
                  m_askedAt.reset();
                  offerFrom(events);
                  settled(ticket);
              })
        .onCanceled(this, [this, ticket] { settled(ticket); })
        .onFailed(this, [this, ticket] { settled(ticket); });
}

// Closes the question and runs the check that was asked for meanwhile. If an offer has just been
// made, that check stops at mayOffer(), since m_pending is set.
void MeetingPrompt::settled(LatestRequest::Ticket ticket)
{
    if (!m_asks.isLatest(ticket))
        return;
    m_askedAt.reset();
    if (m_askAgain) {
        m_askAgain = false;
        check();
    }
}

// Makes at most one offer per answer; other meetings that fit wait for a later check, when the
// banner is free again.
void MeetingPrompt::offerFrom(const QList<CalendarEvent> &events)
{
    // The calendar took its time: what held when it was asked may not hold now.
    const QDateTime now = m_model.clock().now();
    endPendingIfOver(now);
    if (!mayOffer())
        return;
    QSet<QString> offered;
    for (const QString &earlier : m_model.prefs().map(QString::fromLatin1(offeredKey)).value_or(QVariantMap()).keys())
        offered.insert(earlier);
    const std::optional<CalendarEvent> chosen = meeting(events, now, offered);
    if (!chosen)
        return;
    const QString offerKey = key(*chosen);
    // Everything is saved before the banner and the notification appear, so that an answer finds
    // its meeting by key, even in a later launch.
    markOffered(*chosen, now);
    QMap<QString, CalendarEvent> offers = savedOffers();
    offers.insert(offerKey, *chosen);
    setSavedOffers(offers);
    setPending(chosen);
    if (notificationsAllowed.read(m_model.prefs()))
        m_notifier.notify(headline(*chosen), detail(*chosen), offerKey);
    // Runs whether or not notifications are allowed.
    m_notifier.requestAttention();
}

// Looks in the saved offers first, as the notification may be older than this launch or than the
// current banner; m_pending is the fallback. An unknown key is ignored.
void MeetingPrompt::answer(const QString &offerKey, bool record)
{
    const QMap<QString, CalendarEvent> offers = savedOffers();
    std::optional<CalendarEvent> event;
    if (offers.contains(offerKey))
        event = offers.value(offerKey);
    else if (m_pending && key(*m_pending) == offerKey)
        event = m_pending;
    if (!event)
        return;
    if (!record) {
        // Only the banner's own meeting closes the banner; refusing an older notification leaves
        // another offer standing.
        if (m_pending && key(*m_pending) == offerKey)
            dismiss();
        QMap<QString, CalendarEvent> left = savedOffers();
        if (left.remove(offerKey))
            setSavedOffers(left);
        return;
    }
    // Tested before anything changes, so the offer survives and can be answered again once the
    // recorder is free.
    if (m_recorder.phase() != MeetingRecorder::Phase::idle) {
        m_recorder.explainBusy();
        return;
    }
    // Goes through m_pending so that record() does the work for banner and notification alike.
    // Another meeting's banner is replaced by this and then cleared by record(). `this->` is
    // needed because the parameter hides the method's name.
    if (event->end > m_model.clock().now()) {
        setPending(event);
        this->record();
        return;
    }
    // Reached when the meeting ended after the last clean-up, for example at 10:30:00 with the
    // answer at 10:30:10 and the next check at 10:30:20.
    m_notifier.withdraw(offerKey);
    QMap<QString, CalendarEvent> left = savedOffers();
    left.remove(offerKey);
    setSavedOffers(left);
    status(QStringLiteral("“%1” has ended.").arg(plainTitle(*event)));
}

void MeetingPrompt::record()
{
    if (!m_pending)
        return;
    if (m_recorder.phase() != MeetingRecorder::Phase::idle) {
        m_recorder.explainBusy();
        return;
    }
    // A copy, because setPending() below empties m_pending while the event is still needed for the
    // note.
    const CalendarEvent event = *m_pending;
    const QString offerKey = key(event);
    m_notifier.withdraw(offerKey);
    QMap<QString, CalendarEvent> offers = savedOffers();
    if (offers.remove(offerKey))
        setSavedOffers(offers);
    setPending(std::nullopt);
    const std::optional<PageInfo> page = note(event);
    if (!page) {
        status(QStringLiteral("Velt couldn't make a note for “%1”.").arg(plainTitle(event)));
        return;
    }
    // The user takes notes as the meeting starts: the keyboard is in the note's body at once.
    m_model.editor().openPageForTyping(page->id);
    // Comes after the page is opened, since the recorder records into the open page.
    m_recorder.requestStart();
}

// Leaves the saved offer in place until the meeting ends. The occurrence doesn't come back, as its
// key stays in "meetings.offered".
void MeetingPrompt::dismiss()
{
    if (m_pending)
        m_notifier.withdraw(key(*m_pending));
    setPending(std::nullopt);
}

QFuture<void> MeetingPrompt::withdrawPosted() { return m_notifier.withdrawAll(); }

void MeetingPrompt::setPending(const std::optional<CalendarEvent> &event)
{
    // Setting the same event again sends no signal, so callers needn't test first.
    if (event == m_pending)
        return;
    m_pending = event;
    Q_EMIT pendingChanged();
}

// Withdraws the notification along with each ended offer. It runs on every check, so the setting
// is written only if something was removed.
void MeetingPrompt::forgetEnded(const QDateTime &now)
{
    QMap<QString, CalendarEvent> offers = savedOffers();
    bool changed = false;
    for (auto it = offers.begin(); it != offers.end();) {
        if (it->end <= now) {
            m_notifier.withdraw(it.key());
            it = offers.erase(it);
            changed = true;
        } else {
            ++it;
        }
    }
    if (changed)
        setSavedOffers(offers);
}

// Adds this event and drops those that have ended, which meeting() refuses anyway, so the map
// can't grow without end. With now at 1500, an entry of 1000 goes and one of 2000 stays.
void MeetingPrompt::markOffered(const CalendarEvent &event, const QDateTime &now)
{
    Prefs &prefs = m_model.prefs();
    const QString name = QString::fromLatin1(offeredKey);
    const double nowSeconds = double(now.toMSecsSinceEpoch()) / 1000.0;
    QVariantMap offered;
    const std::optional<QVariantMap> stored = prefs.map(name);
    // One value that isn't a number discards the whole stored map, and the new one starts with
    // this event alone.
    bool numbers = stored.has_value();
    if (stored)
        for (const QVariant &value : *stored)
            numbers = numbers && (value.typeId() == QMetaType::Double || value.typeId() == QMetaType::LongLong ||
                                  value.typeId() == QMetaType::Int);
    if (numbers)
        for (auto it = stored->constBegin(); it != stored->constEnd(); ++it)
            if (it->toDouble() > nowSeconds)
                offered.insert(it.key(), *it);
    offered.insert(key(event), double(event.end.toMSecsSinceEpoch()) / 1000.0);
    prefs.set(name, offered);
}

// Decoded afresh on each call: the caller gets its own copy, and changes count only once given to
// setSavedOffers().
QMap<QString, CalendarEvent> MeetingPrompt::savedOffers() const
{
    return decodeOffers(offersSetting.read(m_model.prefs()));
}

void MeetingPrompt::setSavedOffers(const QMap<QString, CalendarEvent> &offers)
{
    offersSetting.write(m_model.prefs(), encodeOffers(offers));
}

void MeetingPrompt::status(const QString &sentence) { m_model.messages().setStatusMessage(sentence); }

std::optional<CalendarEvent> MeetingPrompt::meeting(const QList<CalendarEvent> &events, const QDateTime &now,
                                                    const QSet<QString> &offered)
{
    const CalendarEvent *best = nullptr;
    for (const CalendarEvent &event : events) {
        // Positive before the start, negative after it. At 10:00:00 a start at 10:01:00 gives 60
        // and one at 09:55:00 gives -300; both still pass.
        const qint64 fromNow = now.secsTo(event.start);
        const qint64 length = event.start.secsTo(event.end);
        // An end before the start is a broken event, not a meeting.
        if (event.end <= now || fromNow > kOfferAhead || fromNow < -kOfferLate || length < 0 ||
            length > kLongestMeeting)
            continue;
        const bool withOthers =
            std::any_of(event.people.cbegin(), event.people.cend(), [](const CalendarPerson &p) { return !p.isMe; });
        // An event with nobody but the user, such as a reminder, needs a call link to count as a
        // meeting.
        if (!withOthers && !hasCallLink(event))
            continue;
        if (offered.contains(key(event)))
            continue;
        // Strictly earlier, so of two meetings with the same start the first in the list wins.
        if (!best || event.start < best->start)
            best = &event;
    }
    return best ? std::optional<CalendarEvent>(*best) : std::nullopt;
}

QString MeetingPrompt::key(const CalendarEvent &event)
{
    // Occurrences that share an id differ by their start: id "a1" at 1700000000 gives
    // "a1|1700000000". A meeting moved to another time gets a new key and can be offered again.
    return event.id + u'|' + QString::number(event.start.toMSecsSinceEpoch() / 1000);
}

QString MeetingPrompt::plainTitle(const CalendarEvent &event)
{
    // A title of nothing but blanks or line breaks ends up empty here and becomes "Meeting".
    const QString title = TextUnits::trimWhitespaceAndLineBreaks(oneLine(event.title));
    return title.isEmpty() ? QStringLiteral("Meeting") : title;
}

QString MeetingPrompt::headline(const CalendarEvent &event)
{
    return QStringLiteral("“%1” is starting. Record it?").arg(plainTitle(event));
}

std::optional<QString> MeetingPrompt::attendeesLine(const CalendarEvent &event)
{
    QStringList names;
    for (const CalendarPerson &person : event.people) {
        if (person.isMe)
            continue;
        // A name of blanks counts as missing, so the address is used; a person with neither is
        // left out.
        const QString name = person.name ? TextUnits::trimChars(oneLine(*person.name), u" \t") : QString();
        const QString entry = !name.isEmpty() ? name : oneLine(person.email.value_or(QString()));
        if (!entry.isEmpty())
            names.append(entry);
    }
    if (names.isEmpty())
        return std::nullopt;
    return attendeesLabel + names.join(QStringLiteral(", "));
}

QString MeetingPrompt::detail(const CalendarEvent &event)
{
    if (const std::optional<QString> line = attendeesLine(event))
        return QStringLiteral("With ") + line->sliced(attendeesLabel.size());
    // `line` always begins with attendeesLabel, so cutting off its length is within range:
    // "Attendees: Ann, Bo" becomes "With Ann, Bo".
    return QStringLiteral("Velt records the call's sound and your microphone. No bot joins.");
}

bool MeetingPrompt::hasCallLink(const CalendarEvent &event)
{
    static const QLatin1StringView hosts[] = {QLatin1StringView("zoom.us"), QLatin1StringView("teams.microsoft.com"),
                                              QLatin1StringView("teams.live.com"), QLatin1StringView("meet.google.com"),
                                              QLatin1StringView("webex.com")};
    // The space keeps the end of the location and the start of the address from forming a host
    // together. Lower case matches the list, and a search inside the text also finds subdomains of
    // a host.
    const QString where =
        (event.location.value_or(QString()) + u' ' + (event.url ? event.url->toString() : QString())).toLower();
    return std::any_of(std::begin(hosts), std::end(hosts),
                       [&where](QLatin1StringView host) { return where.contains(host); });
}

QString MeetingPrompt::encodeOffers(const QMap<QString, CalendarEvent> &offers)
{
    QJsonObject object;
    for (auto it = offers.constBegin(); it != offers.constEnd(); ++it)
        object.insert(it.key(), toJson(*it));
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

QMap<QString, CalendarEvent> MeetingPrompt::decodeOffers(const QString &json)
{
    QMap<QString, CalendarEvent> out;
    if (json.isEmpty())
        return out;
    // Text that isn't a JSON object gives an empty object here, and so no offers rather than an
    // error.
    const QJsonObject object = QJsonDocument::fromJson(json.toUtf8()).object();
    for (auto it = object.constBegin(); it != object.constEnd(); ++it) {
        if (std::optional<CalendarEvent> event = fromJson(*it))
            out.insert(it.key(), std::move(*event));
        else
            qCInfo(lcAI).noquote() << "A saved meeting offer could not be read and is left out:" << it.key();
    }
    return out;
}
