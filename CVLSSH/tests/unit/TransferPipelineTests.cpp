#include <gtest/gtest.h>

#include <stdexcept>

#include "CVLSSH/SFTP/TransferPipeline.h"

namespace cvl {
namespace {

TEST(TransferPipeline, BlocksArriveInOrderAndUsedOnesComeBack) {
  // The stage produces; a queue of one keeps it a block ahead at most.
  TransferPipeline pipeline(1, [](TransferPipeline& pipe) {
    for (std::uint8_t i = 0; i < 50; ++i) {
      auto block = pipe.spare(4);
      block.assign(i % 4 + 1, i);
      ASSERT_TRUE(pipe.push(std::move(block)));
    }
  });
  std::uint8_t expected = 0;
  while (auto block = pipeline.pop()) {
    EXPECT_EQ(*block, TransferPipeline::Block(expected % 4 + 1, expected));
    ++expected;
    pipeline.recycle(std::move(*block));
  }
  EXPECT_EQ(expected, 50);
  EXPECT_NO_THROW(pipeline.finish());
}

TEST(TransferPipeline, AFailedStageStopsTheOtherSideAndIsRethrown) {
  // The stage consumes and fails at its second block; the producer's pushes then end.
  TransferPipeline consumer(2, [](TransferPipeline& pipe) {
    pipe.pop();
    pipe.pop();
    throw std::runtime_error("disk full");
  });
  int pushed = 0;
  while (consumer.push(TransferPipeline::Block(8, 1))) ++pushed;
  EXPECT_GE(pushed, 2);
  EXPECT_THROW(consumer.finish(), std::runtime_error);

  // A producing stage that fails ends the consumer's pops, queued blocks or not.
  TransferPipeline producer(4, [](TransferPipeline& pipe) {
    pipe.push(TransferPipeline::Block(1, 1));
    throw std::runtime_error("unreadable");
  });
  while (producer.pop()) {
  }
  EXPECT_THROW(producer.finish(), std::runtime_error);
}

TEST(TransferPipeline, DestroyingItReleasesAStageThatWaits) {
  // Waiting to push into a full queue, and waiting for a block that never comes.
  TransferPipeline full(1, [](TransferPipeline& pipe) {
    while (pipe.push(TransferPipeline::Block(1, 0))) {
    }
  });
  TransferPipeline empty(1, [](TransferPipeline& pipe) { EXPECT_FALSE(pipe.pop()); });
}

}  // namespace
}  // namespace cvl
