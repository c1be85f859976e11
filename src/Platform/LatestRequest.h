#pragma once

#include <QtGlobal>

// "The latest request wins": each request takes a ticket, and what lands for a ticket that is no longer the
// latest (a newer request came, or everything under way was called off) is dropped. A value type; tickets
// are plain values that travel with the work.
// Thread: one thread issues and asks (the owner's); a ticket may be carried anywhere. Failure: none.
class LatestRequest {
public:
    class Ticket {
    public:
        Ticket() = default;
        bool operator==(const Ticket &) const = default;

    private:
        friend class LatestRequest;
        explicit Ticket(quint64 number) : m_number(number) {}
        quint64 m_number = 0;
    };

    // A new request: every ticket issued before it stops being the latest.
    Ticket issue() { return Ticket(++m_issued); }
    // The latest request's own ticket, for work that may land only while no newer request comes and that
    // must not displace the one under way.
    Ticket current() const { return Ticket(m_issued); }
    bool isLatest(Ticket ticket) const { return ticket.m_number == m_issued; }
    // Calls off everything under way: no ticket issued so far is the latest any longer.
    void invalidate() { ++m_issued; }

private:
    quint64 m_issued = 0;
};
