#pragma once

#include <QCoro/QCoroTask>

#include <QTest>

#include <exception>
#include <memory>
#include <optional>

namespace brimwell::test {

// Waits for a task in a nested event loop and gives its value, rethrowing what
// it threw (QCoro::waitFor would wait forever on a task that throws).
template <typename T>
T waitForTask(QCoro::Task<T> task)
{
    std::exception_ptr error;
    auto guarded = [](QCoro::Task<T> inner, std::exception_ptr& failure) -> QCoro::Task<std::optional<T>> {
        try {
            co_return co_await std::move(inner);
        } catch (...) {
            failure = std::current_exception();
            co_return std::nullopt;
        }
    };
    std::optional<T> value = QCoro::waitFor(guarded(std::move(task), error));
    if (error) {
        std::rethrow_exception(error);
    }
    return std::move(*value);
}

inline void waitForTask(QCoro::Task<void> task)
{
    std::exception_ptr error;
    auto guarded = [](QCoro::Task<void> inner, std::exception_ptr& failure) -> QCoro::Task<bool> {
        try {
            co_await std::move(inner);
        } catch (...) {
            failure = std::current_exception();
        }
        co_return true;
    };
    QCoro::waitFor(guarded(std::move(task), error));
    if (error) {
        std::rethrow_exception(error);
    }
}

// The task's value when it ends within `milliseconds`, or none (also when it
// throws): a task that waits for something that never comes is left waiting.
template <typename T>
std::optional<T> taskValueWithin(QCoro::Task<T> task, int milliseconds)
{
    auto value = std::make_shared<std::optional<T>>();
    auto ended = std::make_shared<bool>(false);
    [](QCoro::Task<T> running, std::shared_ptr<std::optional<T>> out, std::shared_ptr<bool> done) -> QCoro::Task<void> {
        try {
            *out = co_await std::move(running);
        } catch (...) {
        }
        *done = true;
    }(std::move(task), value, ended);
    (void)QTest::qWaitFor([&] { return *ended; }, milliseconds);
    return *value;
}

} // namespace brimwell::test
