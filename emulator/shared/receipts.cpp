// SPDX-FileCopyrightText: 2026 The Quorvel developers
// SPDX-License-Identifier: BSD-3-Clause

#include "shared/receipts.h"

#include <utility>

namespace timemu {

RedisArguments acknowledgement(const std::string &key, const std::vector<std::string> &receipts)
{
    RedisArguments command {"XDEL", key};
    command.insert(command.end(), receipts.begin(), receipts.end());
    return command;
}

std::shared_ptr<const void> Receipts::handOut()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        ++m_out;
    }
    return std::shared_ptr<const void>(this, [self = shared_from_this()](const void *) {
        {
            std::lock_guard<std::mutex> lock(self->m_mutex);
            --self->m_out;
        }
        self->m_released.notify_all();
    });
}

bool Receipts::waitForFewerThan(
    int most, std::chrono::steady_clock::time_point until, const std::function<bool()> &stop)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    m_released.wait_until(lock, until, [&] { return stop() || m_out < most; });
    return m_out < most;
}

void Receipts::wake()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
    }
    m_released.notify_all();
}

void Receipts::acknowledgeLater(const std::string &key, const std::vector<std::string> &receipts)
{
    if (receipts.empty())
        return;
    std::lock_guard<std::mutex> lock(m_mutex);
    std::vector<std::string> &late = m_late[key];
    late.insert(late.end(), receipts.begin(), receipts.end());
}

bool Receipts::sendLate(RedisRouter &redis, Deadline deadline)
{
    std::map<std::string, std::vector<std::string>> late;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        late.swap(m_late);
    }
    bool sent = true;
    for (const auto &[key, receipts] : late) {
        // After one failed, the rest wait too: Redis is away.
        if (!sent || isError(redis.run(acknowledgement(key, receipts), deadline))) {
            sent = false;
            acknowledgeLater(key, receipts);
        }
    }
    return sent;
}

} // namespace timemu
