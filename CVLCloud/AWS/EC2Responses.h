/*
 * Declares plain records for EC2 answers and the free functions that take an answer's raw bytes.
 * An Instance becomes the provider-neutral CloudInstance through cloudInstance, whose caller
 * supplies the region and image text because the record holds neither. A listing is handed out as
 * pages, with a token beside the instances.
 */
#pragma once

#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "CVLBase/Core/Bytes.h"
#include "CVLCloud/Provider/CloudProviderError.h"
#include "CVLCore/Cloud/CloudInstance.h"

namespace cvl {

// Readers of the EC2 Query API's XML answers.
namespace EC2Responses {

struct Instance {
  std::string id;
  std::string state;
  std::optional<std::string> imageID;
  std::optional<std::string> keyName;
  std::optional<std::string> instanceType;
  std::optional<std::string> platform;
  std::optional<std::string> platformDetails;
  std::optional<std::string> publicDNS;
  std::optional<std::string> publicIP;
  std::optional<std::string> privateDNS;
  std::optional<std::string> privateIP;
  std::optional<std::string> ipv6;
  std::vector<std::pair<std::string, std::string>> tags;

  std::optional<std::string> nameTag() const;
  CloudInstance cloudInstance(const std::string& region, const std::optional<std::string>& imageText) const;

  // Compares only id, state, publicIP, privateIP and tags, so two records that differ just in
  // keyName or ipv6 are equal. Tags compare in sequence: the same tags in another order make the
  // records unequal.
  bool operator==(const Instance& other) const {
    return id == other.id && state == other.state && publicIP == other.publicIP &&
           privateIP == other.privateIP && tags == other.tags;
  }
};

struct InstancePage {
  std::vector<Instance> instances;
  std::optional<std::string> nextToken;
};

struct ErrorInfo {
  std::string code;
  std::string message;
};

std::optional<ErrorInfo> errorInfo(ByteView body);
CloudProviderError apiError(int status, ByteView body, const std::string& permission,
                            const std::string& region);
std::vector<std::string> regionNames(ByteView body);
InstancePage instancePage(ByteView body);
std::map<std::string, std::string> imageTexts(ByteView body);

}  // namespace EC2Responses

}  // namespace cvl
