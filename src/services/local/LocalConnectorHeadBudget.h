#pragma once

#include <QtGlobal>

namespace brimwell {

// The bytes that the heads still arriving on all open connections may hold
// together. A head may be megabytes (the raw upload form carries pictures in
// headers), and each one held is parsed and decoded into several times its
// size: without a shared bound, many slow large heads hold gigabytes and every
// connection slot. A connection draws on it as its head grows and gives back
// what it drew once the head has ended (or the connection closes first). Not
// thread-safe: every connection lives on the connector's one worker thread.
class LocalConnectorHeadBudget {
public:
    explicit LocalConnectorHeadBudget(qint64 total)
        : m_total(total)
    {
    }

    // Takes `bytes` when that many are left; false (taking nothing) otherwise.
    bool take(qint64 bytes)
    {
        if (bytes > m_total - m_used) {
            return false;
        }
        m_used += bytes;
        return true;
    }
    void give(qint64 bytes) { m_used -= bytes; }
    qint64 used() const { return m_used; }

private:
    qint64 m_total = 0;
    qint64 m_used = 0;
};

} // namespace brimwell
