#pragma once

#include <chrono>
#include <memory>
#include <string_view>

#include "extensions/KRExport.h"

/// How a client connects. A value, for `KorivaSDK::setConnectionOptions`, which checks all of it;
/// as it is made, it says what a client does that was given none. Any thread may have its own.
///
/// ```cpp
/// sdk->setConnectionOptions(KRConnectionOptions()
///                               .setReconnectInterval(std::chrono::seconds(2))
///                               .setReconnectFactor(2)
///                               .setReconnectJitter(0.5));
/// ```
class KR_EXPORT KRConnectionOptions {
 public:
  KRConnectionOptions() = default;

  // The way to the server.

  /// Reaches servers through a proxy, which resolves their names: `http://user:password@host:port`
  /// has it asked with CONNECT, `socks5h` in place of `http` with SOCKS 5. User and password are
  /// percent-encoded, have 255 bytes each at most, and may be missing with the `@`; so may the
  /// port, which is 80 or 1080 then. The host is as that of `setBaseUrl`. Empty for none, as it is
  /// unless set: the environment's variables do not count.
  KRConnectionOptions& setProxy(std::string_view url);

  // Trust, over https and wss. Whatever is set, a server must show a certificate for its host that
  // leads to a trusted authority. Texts and files are PEM; files are read by
  // `setConnectionOptions`, which refuses encrypted ones.

  /// Trusts these authorities, one certificate at least, too.
  KRConnectionOptions& addAuthorities(std::string_view certificates);
  /// The same, from a file.
  KRConnectionOptions& addAuthoritiesFile(std::string_view path);

  /// Whether the system's authorities are trusted as well, as they are unless set. Without them
  /// there have to be others.
  KRConnectionOptions& setSystemTrusted(bool isTrusted);

  /// Shows servers that ask for it a certificate, the first of `chain`, whose key this is; the
  /// others lead from it to an authority, which may be missing.
  KRConnectionOptions& setClientCertificate(std::string_view chain, std::string_view key);
  /// The same, from files, which may be one.
  KRConnectionOptions& setClientCertificateFiles(std::string_view chainPath,
                                                 std::string_view keyPath);

  /// Connects only where a public key is pinned, on top of all else: that of the server's
  /// certificate or of one that it was verified by, up to the authority's. A pin is the SHA-256 of
  /// the key's SubjectPublicKeyInfo, 32 bytes, in Base64 with padding. One of several has to match.
  KRConnectionOptions& addPin(std::string_view pin);

  // Times: more than none, and a day at most.

  /// How long an attempt to connect may take, from the first look-up of a name until the server has
  /// accepted the session. 20 seconds unless set.
  KRConnectionOptions& setConnectTimeout(std::chrono::milliseconds timeout);

  /// How long a request waits for its answer. 5 seconds unless set.
  KRConnectionOptions& setAnswerTimeout(std::chrono::milliseconds timeout);

  /// How long after the beginning of an attempt that fails the next one begins, and within what
  /// time a connection that stood is made again. 10 seconds unless set. One that passes while the
  /// attempt is still under way is followed by another one.
  KRConnectionOptions& setReconnectInterval(std::chrono::milliseconds interval);

  /// What the interval is multiplied with after each failed attempt but the first, until a
  /// connection stands: 1 or more. 1 unless set.
  KRConnectionOptions& setReconnectFactor(double factor);

  /// What the interval never grows beyond; no less than the interval itself. 5 minutes unless set,
  /// or the interval where that is longer.
  KRConnectionOptions& setMaxReconnectInterval(std::chrono::milliseconds most);

  /// Spreads the clients that have lost a server together: what part of an interval, from 0 to 1,
  /// chance may take away from it, each length as likely as another. 0 unless set.
  KRConnectionOptions& setReconnectJitter(double jitter);

 private:
  friend class KorivaSDK;
  struct Members;

  const Members& members() const;
  Members& edit();
  template <class Member, class Value>
  KRConnectionOptions& set(Member Members::*member, const Value& value);

  std::shared_ptr<const Members> members_;  ///< null: nothing was set
};
