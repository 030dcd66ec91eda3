#pragma once
// The loopback server for plain documents: each path it was given answered
// 200 with its body, anything else 404. It serves from its construction on.
#include <map>
#include <string>
#include <utility>

#include "support/RoutedHttpServer.h"

namespace korvel::testing {

class LoopbackHttpServer : public RoutedHttpServer {
 public:
  // `documents`: request path ("/a/b.xml") to body.
  explicit LoopbackHttpServer(const std::map<std::string, std::string>& documents)
      : RoutedHttpServer(Routes(documents)) {
    Start();
  }

 private:
  static std::map<std::string, Reply> Routes(const std::map<std::string, std::string>& documents) {
    std::map<std::string, Reply> routes;
    for (const auto& [path, body] : documents) routes.emplace(path, Reply::Document(body));
    return routes;
  }
};

}  // namespace korvel::testing
