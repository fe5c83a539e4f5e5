/*
 * Exercises the run queue from one thread, then with a producer and a consumer running at once.
 * Both tests read through try_take, which hands back an empty optional instead of waiting, so
 * "nothing there yet" and the finished message stay two different results.
 */
#include "run/run_queue.h"

#include <gtest/gtest.h>

#include <thread>

namespace {

using run::MessageKind;
using run::RunMessage;

TEST(RunQueue, TakeTellsAnEmptyQueueApartAndKeepsOrderAndPayloads) {
    run::RunQueue queue;
    EXPECT_FALSE(queue.try_take().has_value());

    queue.put(RunMessage::progress(37.5));
    queue.put(RunMessage::progress_text("2/4"));
    queue.put(RunMessage::status("处理中"));
    queue.put(RunMessage::log("处理错误: 第一行\n第二行"));
    queue.put(RunMessage::finished());

    auto m = queue.try_take();
    // Asserted, because the next lines dereference m.
    ASSERT_TRUE(m);
    EXPECT_EQ(m->kind(), MessageKind::progress);
    EXPECT_DOUBLE_EQ(m->value(), 37.5);
    EXPECT_EQ(queue.try_take()->text(), "2/4");
    EXPECT_EQ(queue.try_take()->kind(), MessageKind::status);
    EXPECT_EQ(queue.try_take()->text(), "处理错误: 第一行\n第二行");
    EXPECT_EQ(queue.try_take()->kind(), MessageKind::finished);
    EXPECT_FALSE(queue.try_take().has_value());
}

// A producer thread puts while the consumer takes without waiting: nothing is lost,
// duplicated or reordered.
TEST(RunQueue, ConcurrentPutAndTakeKeepFifoOrder) {
    run::RunQueue queue;
    constexpr int count = 20000;
    std::thread producer([&] {
        for (int i = 0; i < count; ++i)
            queue.put(RunMessage::progress(i));
        queue.put(RunMessage::finished());
    });
    // Mismatches are counted, not asserted, so that the producer is always joined.
    int taken = 0;
    int out_of_order = 0;
    // Spins while the queue is empty; the finished message alone ends the loop, so the producer
    // has to put it last.
    for (;;) {
        auto m = queue.try_take();
        if (!m)
            continue;
        if (m->kind() == MessageKind::finished)
            break;
        // taken is also the payload expected next: if 5 were lost, 6 would arrive while taken is 5
        // and be counted.
        out_of_order += m->value() != taken;
        ++taken;
    }
    producer.join();
    EXPECT_EQ(out_of_order, 0);
    EXPECT_EQ(taken, count);
}

}  // namespace
