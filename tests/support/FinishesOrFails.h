// Bounds a scenario whose threads might end up waiting on each other, so a deadlock fails the
// test with its name instead of hanging the suite.
#pragma once

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <future>
#include <string>
#include <thread>

#include <gtest/gtest.h>

namespace testenv {

// Runs the scenario on a thread of its own. When it has not finished in time the test fails and
// the process ends: threads stuck on each other cannot be stopped, and the instance they use
// cannot be destroyed under them.
inline void finishesOrFails(const std::string& what, std::chrono::seconds limit, const std::function<void()>& scenario) {
    std::packaged_task<void()> task(scenario);
    std::future<void> finished = task.get_future();
    std::thread runner(std::move(task));
    if (finished.wait_for(limit) != std::future_status::ready) {
        ADD_FAILURE() << what << " has not finished after " << limit.count() << " s: its threads wait on each other";
        std::fflush(stdout);
        std::_Exit(EXIT_FAILURE);
    }
    runner.join();
    finished.get();
}

}  // namespace testenv
