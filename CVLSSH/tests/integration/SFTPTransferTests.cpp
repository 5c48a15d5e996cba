#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <stop_token>

#include "CVLBase/Concurrency/Task.h"
#include "CVLSSH/SFTP/SFTPChecksum.h"
#include "CVLSSH/tests/integration/SFTPTestsFixture.h"

namespace cvl {
namespace {

using namespace cvl::testing;

constexpr std::uint64_t mebibyte = 1048576;
const std::string emptyDigest = "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";

class SFTPTransferTest : public SFTPTestsFixture {
 protected:
  // A local file of random bytes.
  std::filesystem::path randomFile(const std::string& name, std::uint64_t size) {
    const auto path = local_ / name;
    const auto result = runCommand(
        {"sh", "-c",
         "head -c " + std::to_string(size) + " /dev/urandom > " + ShellQuote::quote(path.string())});
    EXPECT_EQ(result.exitCode, 0) << result.standardError;
    return path;
  }
  std::string remoteDigest(const std::string& path) {
    return remote("sha256sum < " + quoted(path)).substr(0, 64);
  }
  std::string localPrefixDigest(const std::filesystem::path& path, std::uint64_t size) {
    return runCommand(
               {"sh", "-c", "head -c " + std::to_string(size) + " " + quoted(path.string()) + " | sha256sum"})
        .standardOutput.substr(0, 64);
  }

  // Checks the reports of a transfer that moved `bytes` from `offset` of a file of `total`.
  static void expectProgress(const std::vector<SFTPTransferProgress>& reports, std::uint64_t offset,
                             std::uint64_t bytes, std::uint64_t total) {
    ASSERT_FALSE(reports.empty());
    std::uint64_t previous = 0;
    for (const auto& report : reports) {
      EXPECT_GT(report.bytesTransferred, previous);
      EXPECT_EQ(report.position, offset + report.bytesTransferred);
      EXPECT_EQ(report.totalBytes, total);
      previous = report.bytesTransferred;
    }
    EXPECT_EQ(reports.back().bytesTransferred, bytes);
  }

  TemporaryDirectory local_;
};

TEST_P(SFTPTransferTest, UploadAndDownloadWithProgress) {
  const auto source = randomFile("source", 64 * mebibyte);
  const std::string digest = SFTPChecksum::localSHA256(source);
  std::vector<SFTPTransferProgress> reports;
  const auto up = client_->upload(source, work_ + "/big", [&](const auto& p) { reports.push_back(p); });
  EXPECT_EQ(up.bytesTransferred, 64 * mebibyte);
  EXPECT_EQ(up.startOffset, 0u);
  EXPECT_EQ(up.sha256, digest);
  expectProgress(reports, 0, 64 * mebibyte, 64 * mebibyte);
  // Every step but the final one writes at least 2 MiB, and none waits for far more than that
  // to be acknowledged: progress, cancelling and the connection's other channels come that often.
  for (std::size_t i = 0; i + 1 < reports.size(); ++i) {
    const auto step = reports[i + 1].bytesTransferred - reports[i].bytesTransferred;
    if (i + 2 < reports.size()) {
      EXPECT_GE(step, 2 * mebibyte);
    }
    EXPECT_LT(step, 4 * mebibyte) << "after " << reports[i].bytesTransferred;
  }
  EXPECT_EQ(remoteDigest(work_ + "/big"), digest);
  EXPECT_EQ(remote("stat -c %a " + quoted(work_ + "/big")), "644\n");

  reports.clear();
  const auto target = local_ / "copy";
  const auto down = client_->download(work_ + "/big", target, [&](const auto& p) { reports.push_back(p); });
  EXPECT_EQ(down.bytesTransferred, 64 * mebibyte);
  EXPECT_EQ(down.sha256, digest);
  EXPECT_GT(down.duration, 0);
  expectProgress(reports, 0, 64 * mebibyte, 64 * mebibyte);
  // Progress counts whole blocks in the file, each but the final one at least 2 MiB.
  for (std::size_t i = 0; i + 2 < reports.size(); ++i) {
    EXPECT_GE(reports[i + 1].bytesTransferred - reports[i].bytesTransferred, 2 * mebibyte);
  }
  EXPECT_EQ(SFTPChecksum::localSHA256(target), digest);
}

TEST_P(SFTPTransferTest, EmptyFile) {
  const auto empty = local_.writeFile("empty", "");
  remote("printf old > " + quoted(work_ + "/e"));
  int reports = 0;
  const auto up = client_->upload(empty, work_ + "/e", 0, 0600, [&](const auto&) { ++reports; });
  EXPECT_EQ(up.bytesTransferred, 0u);
  EXPECT_EQ(up.sha256, emptyDigest);
  EXPECT_EQ(reports, 0);
  EXPECT_EQ(client_->attributes(work_ + "/e").size, 0u);
  const auto down = client_->download(work_ + "/e", local_ / "back", nullptr);
  EXPECT_EQ(down.sha256, emptyDigest);
  EXPECT_EQ(std::filesystem::file_size(local_ / "back"), 0u);
}

TEST_P(SFTPTransferTest, ResumedUpload) {
  const std::uint64_t size = 5 * mebibyte + 123;
  const std::uint64_t offset = 3 * mebibyte + 7;
  const auto source = randomFile("source", size);
  const auto prefix = local_ / "prefix";
  runCommand({"sh", "-c",
              "head -c " + std::to_string(offset) + " " + quoted(source.string()) + " > " +
                  quoted(prefix.string())});
  client_->upload(prefix, work_ + "/file", nullptr);

  std::vector<SFTPTransferProgress> reports;
  const auto result =
      client_->upload(source, work_ + "/file", offset, 0644, [&](const auto& p) { reports.push_back(p); });
  EXPECT_EQ(result.startOffset, offset);
  EXPECT_EQ(result.bytesTransferred, size - offset);
  expectProgress(reports, offset, size - offset, size);
  EXPECT_EQ(result.sha256,
            remote("tail -c +" + std::to_string(offset + 1) + " " + quoted(work_ + "/file") + " | sha256sum")
                .substr(0, 64));
  EXPECT_EQ(remoteDigest(work_ + "/file"), SFTPChecksum::localSHA256(source));
}

TEST_P(SFTPTransferTest, ResumedDownload) {
  const std::uint64_t size = 3 * mebibyte;
  const auto source = randomFile("source", size);
  client_->upload(source, work_ + "/file", nullptr);

  // A longer local file is cut to the offset first.
  const auto target = randomFile("target", 2 * mebibyte + 500);
  const std::uint64_t offset = 2 * mebibyte;
  const std::string keptPrefix = localPrefixDigest(target, offset);
  std::vector<SFTPTransferProgress> reports;
  const auto result =
      client_->download(work_ + "/file", target, offset, [&](const auto& p) { reports.push_back(p); });
  EXPECT_EQ(result.bytesTransferred, size - offset);
  expectProgress(reports, offset, size - offset, size);
  EXPECT_EQ(result.sha256,
            remote("tail -c +" + std::to_string(offset + 1) + " " + quoted(work_ + "/file") + " | sha256sum")
                .substr(0, 64));
  EXPECT_EQ(localPrefixDigest(target, offset), keptPrefix);
  EXPECT_EQ(std::filesystem::file_size(target), size);

  // Starting over replaces a longer local file.
  const auto longer = randomFile("longer", 4 * mebibyte);
  client_->download(work_ + "/file", longer, nullptr);
  EXPECT_EQ(SFTPChecksum::localSHA256(longer), SFTPChecksum::localSHA256(source));

  const auto missing = local_ / "missing";
  EXPECT_EQ(sftpErrorOf([&] { client_->download(work_ + "/file", missing, 10, nullptr); }),
            SFTPError::localFile("cannot open " + missing.string()));
  EXPECT_EQ(sftpErrorOf([&] { client_->download(work_ + "/none", local_ / "n", nullptr); }),
            SFTPError::noSuchFile(work_ + "/none"));
  EXPECT_EQ(sftpErrorOf([&] { client_->upload(missing, work_ + "/x", nullptr); }),
            SFTPError::localFile("cannot open " + missing.string()));
}

TEST_P(SFTPTransferTest, NameWithQuoteNewlineAndBackslashVerifies) {
  const std::string path = work_ + "/it's a\nnew\\line";
  const auto source = randomFile("source", 100000);
  const auto result = client_->upload(source, path, nullptr);
  EXPECT_EQ(SFTPChecksum::remoteSHA256(path, *session_), result.sha256);
  EXPECT_EQ(SFTPChecksum::remoteSHA256(work_ + "/missing", *session_), std::nullopt);
  // The newline is shown as an escape; the path keeps the name's own bytes.
  const auto listed = client_->list(work_).at(0);
  EXPECT_EQ(listed.name, "it's a\\x0anew\\line");
  EXPECT_EQ(listed.path, path);
}

TEST_P(SFTPTransferTest, CancelledTransfersLeaveConsistentFiles) {
  const std::uint64_t size = 64 * mebibyte;
  const auto source = randomFile("source", size);
  std::stop_source stop;
  std::uint64_t reached = 0;
  auto cancelAfterFirst = [&](const SFTPTransferProgress& p) {
    reached = p.position;
    stop.request_stop();
  };
  EXPECT_THROW(client_->upload(source, work_ + "/file", cancelAfterFirst, stop.get_token()),
               CancellationError);
  ASSERT_GT(reached, 0u);
  ASSERT_LT(reached, size);
  // Requests in flight may land after the last report; what is there is the source's prefix.
  const std::uint64_t uploaded = *client_->attributes(work_ + "/file").size;
  EXPECT_GE(uploaded, reached);
  EXPECT_EQ(remoteDigest(work_ + "/file"), localPrefixDigest(source, uploaded));

  // Resuming from what arrived completes the file.
  client_->upload(source, work_ + "/file", uploaded, 0644, nullptr);
  EXPECT_EQ(remoteDigest(work_ + "/file"), SFTPChecksum::localSHA256(source));

  std::stop_source stopDownload;
  const auto target = local_ / "target";
  EXPECT_THROW(client_->download(
                   work_ + "/file", target,
                   [&](const SFTPTransferProgress& p) {
                     reached = p.position;
                     stopDownload.request_stop();
                   },
                   stopDownload.get_token()),
               CancellationError);
  EXPECT_EQ(std::filesystem::file_size(target), reached);
  client_->download(work_ + "/file", target, reached, nullptr);
  EXPECT_EQ(SFTPChecksum::localSHA256(target), SFTPChecksum::localSHA256(source));
  // The cancelled transfers closed their handles: the client goes on working.
  EXPECT_EQ(client_->list(work_).size(), 1u);
}

// Between the steps of an upload its requests are still in flight and the channel window is
// nearly full; other requests of the same client then wait for the window and go out whole
// beside them, and both come back right. The long path makes a request the window often
// cannot take at once.
TEST_P(SFTPTransferTest, RequestsBetweenUploadStepsKeepTheUploadIntact) {
  const auto source = randomFile("source", 48 * mebibyte);
  remote("printf 12345 > " + quoted(work_ + "/other"));
  std::string longPath = work_;
  while (longPath.size() < 4000) longPath += "/.";
  longPath += "/other";
  int asked = 0;
  const auto result = client_->upload(source, work_ + "/big", [&](const SFTPTransferProgress&) {
    ++asked;
    EXPECT_EQ(client_->attributes(longPath).size, 5u);
    EXPECT_EQ(client_->attributes(work_ + "/other").size, 5u);
    EXPECT_EQ(client_->list(work_).size(), 2u);
  });
  EXPECT_GT(asked, 1);
  EXPECT_EQ(result.sha256, SFTPChecksum::localSHA256(source));
  EXPECT_EQ(remoteDigest(work_ + "/big"), result.sha256);
}

// Each way, transfers stopped at points a seeded generator picks, each resumed from what the
// receiving side holds, end with the source's bytes; every resumed part hashes as its range.
TEST_P(SFTPTransferTest, InterruptedTransfersResumeToTheSameFile) {
  const std::uint64_t size = 24 * mebibyte + 4321;
  const auto source = randomFile("source", size);
  const std::string digest = SFTPChecksum::localSHA256(source);
  const std::string remotePath = work_ + "/file";
  const auto target = local_ / "target";
  auto suffixDigest = [&](std::uint64_t offset) {
    return runCommand({"sh", "-c",
                       "tail -c +" + std::to_string(offset + 1) + " " + quoted(source.string()) + " | sha256sum"})
        .standardOutput.substr(0, 64);
  };
  std::mt19937_64 random(69);
  // Runs `transfer(offset, progress, stop)` from what `held()` says until it completes; the
  // first attempts stop at random points past where they start.
  auto resumeUntilDone = [&](auto held, auto transfer) {
    for (int attempt = 0;; ++attempt) {
      const std::uint64_t offset = held();
      ASSERT_LE(offset, size);
      std::stop_source stop;
      const std::uint64_t stopAt = std::uniform_int_distribution<std::uint64_t>(offset, size)(random);
      auto progress = [&](const SFTPTransferProgress& p) {
        if (attempt < 4 && p.position >= stopAt) stop.request_stop();
      };
      try {
        const SFTPTransferResult result = transfer(offset, progress, stop.get_token());
        EXPECT_EQ(result.startOffset, offset);
        EXPECT_EQ(result.sha256, suffixDigest(offset));
        return;
      } catch (const CancellationError&) {
        ASSERT_LT(attempt, 4);
      }
    }
  };
  remote(": > " + quoted(remotePath));
  resumeUntilDone([&] { return client_->attributes(remotePath).size.value_or(0); },
                  [&](std::uint64_t offset, const SFTPClient::ProgressCallback& progress, std::stop_token stop) {
                    return client_->upload(source, remotePath, offset, 0644, progress, stop);
                  });
  EXPECT_EQ(remoteDigest(remotePath), digest);
  local_.writeFile("target", "");
  resumeUntilDone([&] { return std::filesystem::file_size(target); },
                  [&](std::uint64_t offset, const SFTPClient::ProgressCallback& progress, std::stop_token stop) {
                    return client_->download(remotePath, target, offset, progress, stop);
                  });
  EXPECT_EQ(SFTPChecksum::localSHA256(target), digest);
}

TEST_P(SFTPTransferTest, ClosingTheClientBetweenStepsEndsTheTransfer) {
  const auto source = randomFile("source", 16 * mebibyte);
  EXPECT_EQ(
      sftpErrorOf([&] { client_->upload(source, work_ + "/file", [&](const auto&) { client_->close(); }); }),
      SFTPError::closed());
  EXPECT_EQ(sftpErrorOf([&] { client_->upload(source, work_ + "/file", nullptr); }), SFTPError::closed());
}

INSTANTIATE_TEST_SUITE_P(Servers, SFTPTransferTest, ::testing::ValuesIn(serverKinds()), serverKindName);

}  // namespace
}  // namespace cvl
