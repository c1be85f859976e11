/*
 * Turns the time since the last call sound into a rebuild, then a notice, then its withdrawal.
 * `check` keeps the state between calls; the watch feeds it from `listen` on a timer that renews
 * itself and passes each verdict to the hooks.
 */
#include "Media/CallSilence.h"

namespace {
double secondsBetween(const QDateTime &from, const QDateTime &to) { return double(from.msecsTo(to)) / 1000.0; }
} // namespace

CallSilence::Verdict CallSilence::check(const Heard &heard)
{
    Verdict verdict;
    const bool heardSinceRebuild = !rebuiltAt || heard.lastSound > *rebuiltAt;
    const double quiet = secondsBetween(heard.lastSound, heard.now);
    // Sound from before the rebuild doesn't end the silence. Nothing else playing does, and a
    // later silence may then rebuild again.
    if ((quiet < rebuildAfterSeconds && heardSinceRebuild) || !heard.otherAppPlaying) {
        rebuiltAt.reset();
        if (noticeShown) {
            noticeShown = false;
            verdict.notice = false;
        }
        return verdict;
    }
    if (rebuiltAt && !heardSinceRebuild) {
        // One rebuild per silence: a second would only cut the call side again.
        if (!noticeShown && secondsBetween(*rebuiltAt, heard.now) >= noticeAfterSeconds
            && heard.speech - speechAtRebuild >= speechForNoticeSeconds) {
            noticeShown = true;
            verdict.notice = true;
        }
        return verdict;
    }
    if (quiet >= rebuildAfterSeconds) {
        rebuiltAt = heard.now;
        speechAtRebuild = heard.speech;
        verdict.rebuild = true;
    }
    return verdict;
}

CallSilenceWatch::CallSilenceWatch(Clock &clock, QObject *context, Hooks hooks)
    : m_clock(clock), m_context(context), m_hooks(std::move(hooks))
{
}

void CallSilenceWatch::start()
{
    m_silence = {};
    schedule();
}

void CallSilenceWatch::stop() { m_next.cancel(); }

void CallSilenceWatch::schedule()
{
    m_next = m_clock.schedule(every, m_context, [this] {
        const CallSilence::Verdict verdict = m_silence.check(m_hooks.listen());
        // Scheduled before the hooks run, so a hook that calls `stop` cancels this next check too.
        schedule();
        if (verdict.rebuild && m_hooks.rebuild)
            m_hooks.rebuild();
        if (verdict.notice && m_hooks.notice)
            m_hooks.notice(*verdict.notice);
    });
}
