// What the sorting tests of both libraries use to show that the quicksort's worst case costs time,
// not stack: an input that drives the middle pivot into its quadratic case, and a thread with a small
// stack to sort it on.
#pragma once

#include <cstdlib>
#include <functional>
#include <pthread.h>
#include <utility>
#include <vector>

// Values 0 .. n - 1 placed so that the middle element of every range the quicksort meets is that
// range's largest: each partition then splits off one value, the quadratic worst case of the middle
// pivot, and the range left over is the rest.
inline std::vector<double> LargestInTheMiddle(int n) {
    std::vector<int> slotOf(n); // the slot of the input each position of the range holds now
    for (int i = 0; i < n; i++)
        slotOf[i] = i;
    std::vector<double> d(n);
    for (int to = n - 1; to > 0; to--) {
        const int middle = to / 2;
        d[slotOf[middle]] = to;
        std::swap(slotOf[middle], slotOf[to]); // the partition's one exchange
    }
    d[slotOf[0]] = 0;
    return d;
}

// Runs WORK on a thread with a 1 MiB stack.
inline void RunOnSmallStack(const std::function<void()> &work) {
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    pthread_attr_setstacksize(&attributes, 1 << 20);
    pthread_t thread;
    auto entry = [](void *argument) -> void * {
        (*static_cast<const std::function<void()> *>(argument))();
        return nullptr;
    };
    if (pthread_create(&thread, &attributes, entry, const_cast<std::function<void()> *>(&work)) != 0)
        std::abort();
    pthread_join(thread, nullptr);
    pthread_attr_destroy(&attributes);
}
