// Chunk weights and the chunked progress's arithmetic.
#include "ProgressTest.h"

#include <memory>

namespace {

using progress::Chunk;

class ChunkedProgressTest : public IpcTest {
protected:
    // Weights (1,10) (2,10) (3,50), as the sequence builder makes them from seconds.
    std::unique_ptr<progress::ChunkedProgress> make(RecordingSink &sink) {
        progress::ChunkWeights weights;
        weights.set(1, 10000);
        weights.set(2, 10000);
        weights.set(3, 50000);
        return std::unique_ptr<progress::ChunkedProgress>(weights.createProgress(&sink));
    }
};

TEST_F(ChunkedProgressTest, WeightsReplaceRemoveAppendAndIgnoreInFirstSetOrder) {
    progress::ChunkWeights weights;
    weights.set(5, 3);
    weights.set(2, 4);
    weights.set(9, 0); // a new id with weight 0: ignored
    weights.set(5, 7); // replaced in place
    weights.set(4, 1);
    weights.set(2, 0); // removed
    std::vector<std::pair<int, int>> seen;
    for (const Chunk &c : weights.getChunks())
        seen.emplace_back(c.id, c.weight);
    EXPECT_EQ((std::vector<std::pair<int, int>>{{5, 7}, {4, 1}}), seen);
}

TEST_F(ChunkedProgressTest, SkippingToAChunkReportsTheEndOfEachChunkBefore) {
    RecordingSink sink;
    auto chunks = make(sink);
    EXPECT_EQ(1, chunks->getCurrentChunkId());
    EXPECT_TRUE(chunks->skipTo(2));
    chunks->done(); // chunk 2 finished: 20/70 of 1000
    EXPECT_EQ((std::vector<int>{143, 286}), sink.calls());
    EXPECT_EQ(3, chunks->getCurrentChunkId());
    EXPECT_FALSE(chunks->skipTo(2)); // completed chunks are not found
    EXPECT_FALSE(chunks->skipTo(8)); // nor unknown ids
    EXPECT_EQ(3, chunks->getCurrentChunkId());
    EXPECT_TRUE(chunks->skipTo(3));
    chunks->done();
    EXPECT_EQ(1, sink.dones());
    EXPECT_EQ(0, chunks->getCurrentChunkId());
}

TEST_F(ChunkedProgressTest, PositionInsideAChunkIsInterpolatedAndItsEndCompletesIt) {
    RecordingSink sink;
    auto chunks = make(sink);
    chunks->skipTo(2);
    EXPECT_EQ(10000, chunks->getRange());
    chunks->set(5000); // halfway through chunk 2: 15/70 of 1000
    EXPECT_EQ(214, sink.get());
    EXPECT_EQ(5000, chunks->get());
    size_t calls = sink.calls().size();
    chunks->set(5000); // unchanged: nothing reported
    EXPECT_EQ(calls, sink.calls().size());
    chunks->step();
    EXPECT_EQ(214, sink.get()); // 15.001/70 still rounds to 214
    EXPECT_EQ(calls + 1, sink.calls().size());
    chunks->set(10000); // its end: the chunk completes
    EXPECT_EQ(3, chunks->getCurrentChunkId());
    EXPECT_EQ(286, sink.get()); // the end of chunk 2
    EXPECT_EQ(0, chunks->get());
    EXPECT_TRUE(chunks->skipTo(0)); // id 0 completes everything
    EXPECT_EQ(1, sink.dones());
}

TEST_F(ChunkedProgressTest, NoChunksLeaveTheSinkAlone) {
    RecordingSink sink;
    progress::ChunkWeights weights;
    weights.set(1, 1000);
    weights.set(1, 0);
    std::unique_ptr<progress::ChunkedProgress> chunks(weights.createProgress(&sink));
    EXPECT_EQ(0, chunks->getCurrentChunkId());
    chunks->set(5);
    chunks->done();
    EXPECT_TRUE(sink.calls().empty());
}

} // namespace
