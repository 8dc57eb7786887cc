// What docs/index.md shows, as one program: koriva_guide URL
// Two users of a sandbox go through all of it. Ends with 0 only if everything has happened.

#include <KorivaSDK/KRAsync.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <future>
#include <iostream>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <syncstream>
#include <thread>
#include <utility>
#include <vector>

namespace {

std::vector<std::string> printed;

void print(const std::string& line) {
  std::cout << line << std::endl;
  printed.push_back(line);
  KRRunLoop::main().stop();
}

/// Drives the run loop until a line that begins like this was printed, and returns its rest;
/// throws when it does not come.
std::string await(const std::string& start) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  for (;;) {
    for (auto line = printed.begin(); line != printed.end(); ++line) {
      if (!line->starts_with(start)) continue;
      const std::string rest = line->substr(start.size());
      printed.erase(line);
      return rest;
    }
    const auto left = deadline - std::chrono::steady_clock::now();
    if (left <= left.zero()) throw std::runtime_error("this did not happen: " + start);
    KRRunLoop::main().runFor(left);
  }
}

std::string newMessageId() {
  return std::to_string(std::chrono::system_clock::now().time_since_epoch().count());
}

//! [receive]
class Reader : public KorivaDelegate {
 public:
  /// A client holds its delegates, so that a delegate may refer to its client.
  explicit Reader(KorivaSDK& sdk) : sdk_(sdk) {}

  void didConnect() override { print("connected"); }

  void didReceive(const KRMessage& message) override {
    if (message.kind.as<KRMessageKind::Text>()) {
      print(message.senderUin + " says: " + message.message);
    } else if (const auto* pictures = message.kind.as<KRMessageKind::Images>()) {
      for (const KRImage& image : pictures->images) print("a picture: " + image.url);
    }
    sdk_.updateMessageStatus(message, koriva::rawValue(KRDefines::MessageStatus::seen), {});
  }

  void didReceiveGroupEvent(const KRGroupEvent& event) override {
    const auto* update = event.kind.as<KRGroupEventKind::UpdateMessage>();
    if (!update || update->message.status != koriva::rawValue(KRDefines::MessageStatus::seen))
      return;
    print("message " + update->message.messageID + " was seen");
  }

  void didReceiveError(KRError error) override {
    if (error == KRError::expired) print("another session token is needed");
  }

 private:
  KorivaSDK& sdk_;
};
//! [receive]

//! [answer]
class Callee : public KorivaDelegate {
 public:
  Callee(KorivaSDK& sdk, std::string uin) : sdk_(sdk), uin_(std::move(uin)) {}

  void didReceiveCall(const KRCallEvent& event) override {
    if (const auto* start = event.as<KRCallEvent::StartCall>()) {
      const KRCall& call = start->call;
      const KRAnswerCall answer{call.id, uin_, KRAnswerCall::ANSWER_CALL_ACCEPT};
      sdk_.send(KRCallEvent::AnswerCall{answer}, call.id, call.groupID, uin_, call.callerUin);
    } else if (const auto* reply = event.as<KRCallEvent::AnswerCall>()) {
      const bool isAccepted = reply->answerCall.type == KRAnswerCall::ANSWER_CALL_ACCEPT;
      print(reply->answerCall.calleeUin + (isAccepted ? " accepts" : " does not accept"));
    } else if (const auto* session = event.as<KRCallEvent::IceSdp>()) {
      print("for the media stack: " + session->iceSdp.sdp);
    } else if (event.as<KRCallEvent::StopCall>()) {
      print("the call is over");
    }
  }

 private:
  KorivaSDK& sdk_;
  std::string uin_;
};
//! [answer]

//! [keys]
class KeyExchange : public KorivaDelegate {
 public:
  KeyExchange(KorivaSDK& sdk, std::int64_t uin) : sdk_(sdk), uin_(uin) {}

  void didStartSecretChat(const KRStartSecretChat& peer) override {
    print("key of " + peer.uin + ": " + peer.identity_key);
    sdk_.acceptSecretChat(uin_, peer.group_id, "my-device", "identity-key-2", "base-key-2",
                          "one-time-key-2");
  }

  void didAcceptSecretChat(const KRAcceptSecretChat& peer) override {
    print("key of " + peer.uin + ": " + peer.identity_key);
  }

 private:
  KorivaSDK& sdk_;
  std::int64_t uin_;
};
//! [keys]

//! [connection]
class StatusLine : public KorivaDelegate {
 public:
  void connectionDidChange(const KRConnectionState& state) override {
    using Phase = KRConnectionState::Phase;
    if (state.phase() == Phase::connected) print("online");
    if (state.phase() != Phase::waiting) return;
    const auto left = state.nextAttempt().value() - std::chrono::steady_clock::now();
    const auto seconds = std::chrono::ceil<std::chrono::seconds>(left).count();
    print("offline, " + state.reason() + "; again in " + std::to_string(seconds) + " s");
    if (state.cause() == KRConnectionCause::refused) print("perhaps log in anew");
  }
};
//! [connection]

//! [token]
void keepLoggedIn(KorivaSDK& sdk, const std::function<std::string()>& fetchToken) {
  sdk.setTokenProvider([fetchToken](KRTokenReply reply) {
    std::thread([fetchToken, reply = std::move(reply)] { reply(fetchToken()); }).detach();
  });
}
//! [token]

//! [login]
void logIn(KorivaSDK& sdk, const std::string& url, std::int64_t uin) {
  if (!sdk.setBaseUrl(url)) throw std::invalid_argument("no http, https, ws or wss URL: " + url);
  sdk.addDelegate(std::make_shared<Reader>(sdk));
  sdk.login("token-" + std::to_string(uin), uin, "my-device", true);
}
//! [login]

//! [log]
void logToStandardError() {
  const auto sink = [](KRLogLevel level, std::string_view line) {
    const bool isTrouble = level >= KRLogLevel::warning;
    std::osyncstream(std::cerr) << (isTrouble ? "! " : "  ") << line << '\n';
  };
  koriva::setLogSink(sink, KRLogLevel::info);
}
//! [log]

//! [times]
// Clients that have lost a server together come back one by one, and less and less often.
bool spareTheServer(KorivaSDK& sdk) {
  KRConnectionOptions options;
  options.setReconnectInterval(std::chrono::seconds(2)).setReconnectFactor(2);
  options.setMaxReconnectInterval(std::chrono::minutes(1)).setReconnectJitter(0.5);
  return sdk.setConnectionOptions(options);
}
//! [times]

//! [proxy]
// In a network with a proxy, and for a server with a certificate of the company's own.
bool connectFromOffice(KorivaSDK& sdk, const std::string& authorities) {
  KRConnectionOptions options;
  options.setProxy("http://user:password@proxy.example.org:3128");
  options.addAuthoritiesFile(authorities);
  return sdk.setConnectionOptions(options);
}
//! [proxy]

//! [send]
void sendText(KorivaSDK& sdk, const std::string& groupID, const std::string& text) {
  KRMessage message;
  message.messageID = newMessageId();  // sent again under the same id, it is stored once
  message.groupID = groupID;
  message.message = text;
  sdk.sendMessage(message, [](const KRResult<KRMessage>& result) {
    print(result ? "sent" : "not sent: " + result.error().localizedDescription());
  });
}
//! [send]

//! [errors]
void explain(const KRResult<KRMessage>& result) {
  if (result) {
    print("stored as message " + result.value().messageID);
  } else if (result.error() == KRError::duplicate) {
    print("stored before");
  } else if (result.error() == KRError::parsingFailed) {
    print("no usable answer within 5 seconds");
  } else {
    print("refused: " + result.error().localizedDescription());
  }
}
//! [errors]

//! [attachments]
void sendPicture(KorivaSDK& sdk, const std::string& groupID, const std::string& messageID) {
  const KRImage picture{"https://example.org/sea.jpg", 640, 480, 0};
  KRMessage message;
  message.messageID = messageID;
  message.groupID = groupID;
  message.type = koriva::rawValue(KRMessageType::images);
  message.attachments = KRJSONEncoder{}.encode(KRImageResponse{{picture}});
  message.version = 1;
  sdk.sendMessage(message, explain);
}
//! [attachments]

//! [group]
void createGroup(const std::shared_ptr<KorivaSDK>& sdk, const std::string& ownerUin) {
  KRConversation group;
  group.type = koriva::rawValue(KRDefines::GroupType::group);
  group.name = "Readers";
  group.ownerUin = ownerUin;
  sdk->createGroup(group, "User " + ownerUin, "", [sdk](const KRResult<KRConversation>& created) {
    if (!created) return print("no group: " + created.error().localizedDescription());
    sdk->createJoinGroupLink(created.value().groupID, [](const KRResult<std::string>& link) {
      if (link) print("invitation " + link.value());
    });
  });
}

void joinGroup(KorivaSDK& sdk, const std::string& invitation) {
  sdk.joinGroupWithLink(invitation, [](const KRResult<KRConversation>& joined) {
    if (joined) print("a member of " + joined.value().name);
  });
}
//! [group]

//! [call]
void call(const std::shared_ptr<KorivaSDK>& sdk, const std::string& groupID,
          const std::string& callerUin, const std::string& calleeUin) {
  const KRCall call("", KRCall::MEDIA_TYPE_AUDIO, groupID, callerUin, {calleeUin});
  sdk->createCall(KRCallEvent::CreateCall{call}, [=](const KRResult<KRCallEvent>& result) {
    if (!result) return print("no call: " + result.error().localizedDescription());
    const std::string id = result.value().as<KRCallEvent::CreateCall>()->call.id;
    const KRIceSdp offer{"v=0 ...", KRIceSdp::SDP_TYPE_OFFER};
    sdk->send(KRCallEvent::IceSdp{offer}, id, groupID, callerUin, calleeUin);
    print("call " + id);
  });
}

void hangUp(KorivaSDK& sdk, const std::string& callId, const std::string& groupID,
            const std::string& ownUin, const std::string& peerUin) {
  sdk.send(KRCallEvent::StopCall{{callId, ownUin}}, callId, groupID, ownUin, peerUin);
}
//! [call]

//! [secret]
void startSecretChat(KorivaSDK& sdk, std::int64_t uin, std::int64_t peer) {
  sdk.startSecretChat(uin, peer, "my-device", "identity-key-1", "base-key-1", "one-time-key-1",
                      [](const KRResult<KRConversation>& chat) {
                        if (chat) print("secret chat " + chat.value().groupID);
                      });
}

void sendSecret(KorivaSDK& sdk, const std::string& groupID, const std::string& encrypted) {
  KRMessage message;
  message.messageID = newMessageId();
  message.groupID = groupID;
  message.message = encrypted;  // by the application
  message.isEncrypted = true;
  sdk.sendMessage(message, {});
}
//! [secret]

//! [coroutine]
koriva::Detached printHistory(std::shared_ptr<KorivaSDK> sdk, std::string groupID) {
  const auto page = co_await koriva::async(&KorivaSDK::getListMessage, sdk, groupID, "", 0, 20);
  if (!page) co_return print("no history: " + page.error().localizedDescription());
  for (const KRMessage& message : page.value().messages) {
    print(message.senderUin + " wrote: " + message.message);
  }
}
//! [coroutine]

//! [future]
// On any thread but the one that drives the run loop.
std::size_t countBlocked(const std::shared_ptr<KorivaSDK>& sdk, const std::string& uin) {
  auto answer = koriva::future(&KorivaSDK::getBlockContactList, sdk, uin);
  const KRResult<KRBlockContactList> blocked = answer.get();
  return blocked ? blocked.value().list.size() : 0;
}
//! [future]

//! [logout]
void logOut(KorivaSDK& sdk, std::int64_t uin) {
  sdk.sendLogoutEvent(uin, 1);  // the server is told first, while the loop runs on
  sdk.logout();
}
//! [logout]

/// Each step ends when what it brings about was seen.
void play(const std::string& url) {
  logToStandardError();
  //! [accounts]
  const auto first = KorivaSDK::shared();
  const auto second = KorivaSDK::create();  // for another account
  logIn(*first, url, 1001);
  logIn(*second, url, 1002);
  //! [accounts]
  await("connected");
  await("connected");
  if (!spareTheServer(*first)) throw std::logic_error("these options can be");
  if (connectFromOffice(*first, "no file")) throw std::logic_error("these options cannot be");

  //! [ready]
  first->runNowOrWhenSDKReady([first](bool) {
    const auto type = std::to_string(koriva::rawValue(KRDefines::GroupType::privateGroup));
    first->checkGroup(type, {"1001", "1002"}, [first](const KRResult<KRConversation>& chat) {
      if (chat) sendText(*first, chat.value().groupID, "Good morning");
    });
  });
  //! [ready]
  await("1001 says: Good morning");
  await("message ");

  const std::string chat = "10010001002";  // where the sandbox's users 1001 and 1002 talk
  const std::string messageID = newMessageId();
  sendPicture(*first, chat, messageID);
  await("stored as message ");
  await("a picture: https://example.org/sea.jpg");
  sendPicture(*first, chat, messageID);
  await("stored before");

  const std::string text = "path C:\\new\nand \"another\"";
  sendText(*first, chat, text);
  await("1001 says: " + text);

  createGroup(first, "1001");
  joinGroup(*second, await("invitation "));
  await("a member of Readers");

  first->addDelegate(std::make_shared<Callee>(*first, "1001"));
  second->addDelegate(std::make_shared<Callee>(*second, "1002"));
  call(first, chat, "1001", "1002");
  const std::string callId = await("call ");
  await("1002 accepts");
  await("for the media stack: v=0 ...");
  hangUp(*first, callId, chat, "1001", "1002");
  await("the call is over");

  first->addDelegate(std::make_shared<KeyExchange>(*first, 1001));
  second->addDelegate(std::make_shared<KeyExchange>(*second, 1002));
  startSecretChat(*first, 1001, 1002);
  await("key of 1001: identity-key-1");
  await("key of 1002: identity-key-2");
  sendSecret(*first, await("secret chat "), "vH3kQ0xwZ1c9");
  await("1001 says: vH3kQ0xwZ1c9");

  printHistory(second, chat);
  await("1001 wrote: Good morning");

  first->addDelegate(std::make_shared<StatusLine>());
  keepLoggedIn(*first, [] { return "token-1001"; });
  first->disconnect();
  await("offline, disconnected by the client; again in ");
  first->networkDidChange(true);
  await("online");

  auto blocked = std::async(std::launch::async, countBlocked, first, "1001");
  while (blocked.wait_for(std::chrono::seconds(0)) != std::future_status::ready) {
    KRRunLoop::main().runFor(std::chrono::milliseconds(10));
  }
  print("blocked contacts: " + std::to_string(blocked.get()));

  logOut(*first, 1001);
  logOut(*second, 1002);
  KRRunLoop::main().stop();  // heeded once the farewells have left
  KRRunLoop::main().run();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "Usage: koriva_guide URL" << std::endl;
    return 2;
  }
  try {
    play(argv[1]);
  } catch (const std::exception& problem) {
    std::cerr << problem.what() << std::endl;
    return 1;
  }
}
