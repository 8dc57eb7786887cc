#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "socketio/Endpoint.h"

namespace koriva::socketio {

/// Through what connections are made. It resolves the servers' names.
struct Proxy {
  /// Reads `http://user:password@host:port`, for HTTP's CONNECT, or the same with `socks5h`, for
  /// SOCKS 5; nothing for any other text. What stands before the host is percent-decoded and may
  /// be missing, as may the port. The host is as that of an Endpoint.
  static std::optional<Proxy> parse(std::string_view url);

  bool isSocks;
  std::string host;
  std::uint16_t port;
  std::string user;  ///< empty: there is no password either
  std::string password;
};

/// Asks a proxy for the way to a server. Knows what to say and does no I/O.
class ProxyHandshake {
 public:
  enum class Step {
    ask,     ///< there is another question
    listen,  ///< more has to be heard
    done,
    failed,
  };

  ProxyHandshake(const Proxy& proxy, const Endpoint& server);

  /// What is to be sent: at first, and with each step `ask`.
  [[nodiscard]] const std::string& question() const { return question_; }

  /// Takes what the proxy has sent.
  Step hear(std::string_view bytes);

  /// Why it has failed, without the password.
  [[nodiscard]] const std::string& problem() const { return problem_; }

 private:
  Step hearHttp(std::size_t before);
  Step hearMethod();
  Step hearLogin();
  Step hearWay();
  Step askWay();
  Step ask(std::string question, Step (ProxyHandshake::*next)());
  Step fail(std::string problem);
  Step failAtNonsense();

  const Proxy& proxy_;
  const Endpoint& server_;
  Step (ProxyHandshake::*hearSocks_)() = &ProxyHandshake::hearMethod;
  std::string question_;
  std::string answer_;  ///< to the last question
  std::string problem_;
};

}  // namespace koriva::socketio
