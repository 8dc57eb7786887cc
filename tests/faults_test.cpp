#include <dlfcn.h>
#include <netdb.h>

#include <boost/algorithm/string.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <list>
#include <set>
#include <thread>

#include "tests/support/Attempt.h"
#include "tests/support/Table.h"

using namespace koriva::test;
using koriva::socketio::Limits;
using testing::AllOf;
using testing::HasSubstr;
using testing::Not;

namespace asio = boost::asio;
namespace socketio = koriva::socketio;
using namespace std::string_literals;
using asio::ip::tcp;

/// Queries that hang until they may end, and then find nothing.
class HangingQueries {
 public:
  int hang(std::string_view name) {
    {
      const std::lock_guard lock(mutex_);
      names_.emplace(name);
    }
    ends.acquire();
    return EAI_NONAME;
  }
  std::multiset<std::string> names() {
    const std::lock_guard lock(mutex_);
    return names_;
  }
  void forget() {
    const std::lock_guard lock(mutex_);
    names_.clear();
  }

  std::counting_semaphore<> ends{0};

 private:
  std::mutex mutex_;
  std::multiset<std::string> names_;
};
auto& queries = *new HangingQueries;  // some hang until the process has ended

// Some names are this program's own: they hang, have no address, or a first one of no use.
extern "C" int getaddrinfo(const char* name, const char* port, const addrinfo* hints,
                           addrinfo** result) {
  static const auto real =
      reinterpret_cast<decltype(&getaddrinfo)>(dlsym(RTLD_NEXT, "getaddrinfo"));
  const std::string_view wanted(name);
  if (wanted.ends_with(".hanging")) return queries.hang(wanted);
  if (wanted == "empty.test") return *result = nullptr, 0;
  if (wanted == "here.test") return real("127.0.0.1", port, hints, result);
  if (wanted != "swallowing.test") return real(name, port, hints, result);
  const int error = real("127.0.0.2", port, hints, result);
  return error == 0 ? real("127.0.0.1", port, hints, &(*result)->ai_next) : error;
}

namespace {

struct Fault {
  explicit Fault(const Row& row) : place(row.place), outcome(row.output), script(row.name) {
    if (script.find("<>") == script.npos) refuse(place, "the heading has no place for it");
    script.replace(script.find("<>"), 2, row.input);
    if (isOver("timed out")) limits.connect = 500ms;
    if (isOver("does not read")) limits.outgoingBytes = 1 << 20;
  }
  bool isOver(const char* reason) const { return outcome.find(reason) != outcome.npos; }

  std::string place, outcome, script;
  bool lives = outcome.find_first_not_of("0123456789") == outcome.npos;
  bool isTls = script.starts_with("hello");
  Limits limits = patient;
};

std::vector<Fault> faults() {
  const auto rows = readTable("faults.txt");
  return {rows.begin(), rows.end()};
}

const std::string honest = "welcome + serve";

TEST(Faults, EndTheConnectionOrNothing) {
  Server server;
  std::list<Attempt> attempts;
  for (const auto& fault : faults()) {
    const auto host = fault.isTls ? "https://127.0.0.1" : "http://127.0.0.1";
    attempts.emplace_back(
        located(fault.place, [&] { return playUrl(server, {fault.script}, host); }), fault.limits);
  }
  for (const auto& fault : faults()) {
    SCOPED_TRACE(fault.place);
    EXPECT_TRUE(runUntil([&] { return attempts.front().isOver(); }));
    const auto heard = *attempts.front().heard;
    const auto& [cause, reason] = attempts.front().connection->ending();
    EXPECT_EQ(heard.errors.empty(), fault.lives);
    EXPECT_EQ(heard.disconnects, fault.lives ? 0 : 1);
    EXPECT_EQ(heard.answers, fault.lives ? R"({"result":0})" : "");
    EXPECT_EQ(heard.messages, fault.lives ? std::stoi(fault.outcome) : 0);
    EXPECT_THAT(nameOf(cause) + ": " + reason,
                AllOf(HasSubstr(fault.lives ? "none: " : fault.outcome), Not(HasSubstr("secret"))));
    attempts.pop_front();
  }
  EXPECT_TRUE(runUntil([&] { return server.reports("left").size() == faults().size(); }));
}

socketio::TransportOptions through(const std::string& proxy) {
  return {.proxy = socketio::Proxy::parse(proxy).value()};
}

TEST(Proxies, LeadToServersWhoseNamesTheyResolve) {
  Server server;
  server.answer("ask", R"([{"result":0}])");
  const auto host = "chat.hanging" + server.url().substr(server.url().rfind(':'));
  for (const std::string kind : {"http", "socks"}) {
    for (const std::string login : {"", "user:pass word"}) {
      const auto port =
          server.tell(R"({"do":"proxy","kind":")" + kind + R"(","login":")" + login + "\"}");
      const auto at = "127.0.0.1:" + json::serialize(port);
      const std::string scheme = kind == "http" ? "http://" : "socks5h://";
      const Attempt right("http://" + host, patient,
                          through(scheme + (login.empty() ? "" : "user:pass%20word@") + at));
      EXPECT_TRUE(runUntil([&] { return right.isOver(); }));
      EXPECT_EQ(right.heard->errors, "");
      EXPECT_EQ(server.reports("asked"), json::array{json::string(host)});
      if (!login.empty()) {
        const Attempt wrong("http://" + host, patient, through(scheme + ("user:pass@" + at)));
        EXPECT_TRUE(runUntil([&] { return wrong.isOver(); }));
        EXPECT_THAT(wrong.heard->errors,
                    HasSubstr(kind == "http" ? "the proxy answered HTTP 407"
                                             : "the proxy refused the user or the password"));
      }
      server.forget();
    }
  }
  EXPECT_TRUE(queries.names().empty());
}

TEST(Proxies, ThatDoNotLeadAnywhereEndTheAttempt) {
  Server server;
  const auto play = [&](const char* script, const char* scheme = "http") {
    return playUrl(server, {script}, scheme + "://user:password@127.0.0.1"s);
  };
  const std::pair<std::string, std::string> proxies[] = {
      {"http://user:password@127.0.0.1:9", "cannot connect to the proxy: "},
      {"http://empty.test", "cannot resolve the proxy's host: it has no address"},
      {play("request"), "the proxy broke off"},
      {play("request + reset"), "the proxy broke off: "},
      {play("request + raw:nonsense"), "the proxy's answer makes no sense"},
      {play("request + raw:HTTP/1.1 200 OK%0d%0a + raw:<999*x>%0d%0a + repeat"),
       "the proxy's answer makes no sense"},
      {play("hello + raw:%05%02 + hello + raw:%01%00 + hello + raw:%05%05 + hold", "socks5h"),
       "the proxy refused the connection: connection refused"},
  };
  for (const auto& [proxy, reason] : proxies) {
    const Attempt attempt("http://chat.hanging", patient, through(proxy));
    EXPECT_TRUE(runUntil([&] { return attempt.isOver(); })) << reason;
    EXPECT_EQ(attempt.connection->ending().cause, KRConnectionCause::proxy) << reason;
    EXPECT_THAT(attempt.heard->errors, AllOf(HasSubstr(reason), Not(HasSubstr("password"))));
  }
  Limits limits = patient;
  limits.connect = 500ms;
  const Attempt silent("http://chat.hanging", limits, through(play("request + hold")));
  EXPECT_TRUE(runUntil([&] { return silent.isOver(); }));
  EXPECT_EQ(silent.connection->ending().cause, KRConnectionCause::timeout);
}

TEST(Names, OfAnAddressThatSwallowsAndOfNone) {
  Server server;
  asio::io_context io;
  tcp::acceptor full(io, tcp::v4());
  std::string url;
  boost::system::error_code taken;
  do {  // until a port is free on both addresses
    url = playUrl(server, {honest}, "http://swallowing.test");
    const auto port = static_cast<std::uint16_t>(std::stoi(url.substr(url.rfind(':') + 1)));
    full.bind({asio::ip::make_address("127.0.0.2"), port}, taken);
  } while (taken == asio::error::address_in_use);
  ASSERT_FALSE(taken) << taken;
  full.listen(0);
  tcp::socket waiting(io);
  waiting.connect(full.local_endpoint());  // room for one, and it is taken

  const Attempt swallowed(url);
  const Attempt empty("http://empty.test");
  EXPECT_TRUE(runUntil([&] { return swallowed.isOver() && empty.isOver(); }));
  EXPECT_THAT(empty.heard->errors, HasSubstr("cannot resolve the host: it has no address"));
  EXPECT_EQ(empty.connection->ending().cause, KRConnectionCause::nameLookup);
  EXPECT_EQ(swallowed.heard->errors, "");
}

TEST(Names, AreResolvedOnceFourAtATimeAndOnlyIfNeeded) {
  using Names = std::multiset<std::string>;
  Server server;
  queries.forget();
  const auto beServed = [&] {
    const Attempt served(playUrl(server, {honest}));
    EXPECT_TRUE(runUntil([&] { return served.isOver(); }));
  };
  Limits impatient = patient;
  impatient.connect = 500ms;
  std::list<Attempt> attempts;
  attempts.emplace_back("http://1.hanging", impatient);
  EXPECT_TRUE(runUntil([&] { return attempts.front().isOver(); }));
  EXPECT_THAT(attempts.front().heard->errors, HasSubstr("timed out"));
  attempts.pop_front();

  for (const std::string name : {"2", "2", "3", "4", "5", "5", "6", "7"}) {
    attempts.emplace_back("http://" + name + ".hanging");
  }
  attempts.erase(std::prev(attempts.end(), 2));
  EXPECT_TRUE(runUntil([&] { return queries.names().size() >= 4; }));
  beServed();
  EXPECT_EQ(queries.names(), (Names{"1.hanging", "2.hanging", "3.hanging", "4.hanging"}));
  queries.ends.release(2);
  EXPECT_TRUE(runUntil([&] { return queries.names().size() >= 6; }));
  queries.ends.release(4);
  for (const auto& attempt : attempts) {
    EXPECT_TRUE(runUntil([&] { return attempt.isOver(); }));
    EXPECT_THAT(attempt.heard->errors, HasSubstr("cannot resolve the host: Host not found"));
  }
  EXPECT_EQ(queries.names(),
            (Names{"1.hanging", "2.hanging", "3.hanging", "4.hanging", "5.hanging", "7.hanging"}));
}

/// A client with constants for the impatient.
struct ImpatientClient : ServerTest {
  ImpatientClient() : ServerTest(std::make_unique<Server>()) {
    koriva::timing().reconnectInterval = 20ms;
  }
  ~ImpatientClient() override {
    if (attached() == isToBeAttached()) return;
    KRRunLoop::main().detach();
    if (isToBeAttached()) attach();
  }

  Server& server = static_cast<Server&>(*peer);
};

TEST_F(ImpatientClient, TakesRequestsFromAnyThread) {
  server.answer("create_link", R"([{"result":0,"link":{"$payload":"group_id"}}])");
  static std::counting_semaphore<> turns(0);
  std::atomic<bool> ended = false;
  std::vector<std::vector<int>> links(8);
  std::list<std::jthread> threads;
  const auto here = std::this_thread::get_id();
  for (auto& own : links) {
    threads.emplace_back([&] {
      for (int i = 0; !ended; ++i) {
        turns.acquire();
        const auto client = KorivaSDK::shared();
        client->createJoinGroupLink(std::to_string(i), [&](const KRResult<std::string>& link) {
          EXPECT_EQ(std::this_thread::get_id(), here);
          if (link) own.push_back(std::stoi(link.value()));
        });
      }
    });
  }
  for (std::size_t round = 1; round <= 10; ++round) {
    login();
    EXPECT_TRUE(runUntil([&] {
      turns.release(2);
      return std::ranges::all_of(links, [&](const auto& own) { return own.size() >= 5 * round; });
    }));
    turns.release(100);  // for what comes now
    round % 2 == 0 ? renewClient() : sdk->logout();
  }
  ended = true;
  turns.release(std::ssize(links));
  threads.clear();
  renewClient();  // which ends what still waits
  KRRunLoop::main().post([] { koriva::test::printLine("end"); });
  printedTo("end\n");
  for (const auto& own : links) EXPECT_TRUE(std::ranges::is_sorted(own, std::less_equal<>()));
  console.take();
}

TEST_F(ImpatientClient, IsServedByWhicheverThreadDrivesTheNetwork) {
  auto& loop = KRRunLoop::main();
  addRecorder("d");
  login();
  for (int round = 0; round < 4; ++round) {
    EXPECT_TRUE(awaitConnection());
    settle();
    console.take();
    if (!attached()) {
      EXPECT_TRUE(attach());
      EXPECT_FALSE(loop.attach([] {}));
      continue;
    }
    const auto detach = [&] {
      loop.detach();
      EXPECT_FALSE(attached());
      EXPECT_EQ(console.take(), "KorivaSDK - socket disconnected\nd didDisconnect\n");
    };
    if (round < 2) {
      detach();
    } else {
      loop.post([&] {
        detach();
        EXPECT_FALSE(attach());
      });
      EXPECT_TRUE(runUntil([] { return !attached(); }));
    }
  }
}

TEST_F(ImpatientClient, IsToldOfAWakeUpThatThrowsAndWokenAgainAndStoppedWhileItWaits) {
  auto& loop = KRRunLoop::main();
  const auto runUntilStopped = [&] {
    const std::jthread stopping([&] {
      while (loop.internals().runs == 0) std::this_thread::yield();
      loop.stop();
    });
    loop.run();
  };
  loop.detach();
  std::atomic<int> left = 2;  // for the attachment and the task
  std::counting_semaphore<> isWoken(0);
  EXPECT_TRUE(loop.attach([&] {
    if (left-- > 0) throw std::runtime_error("cannot wake up");
    isWoken.release();
  }));
  loop.post([] { koriva::test::printLine("task"); });
  EXPECT_TRUE(isWoken.try_acquire_for(patience));
  const auto poll = [&] { loop.poll(); };
  EXPECT_THAT(poll, testing::ThrowsMessage<std::runtime_error>("cannot wake up"));
  poll();
  EXPECT_EQ(console.take(), "task\n");
  runUntilStopped();
  loop.detach();
  runUntilStopped();
}

TEST_F(ImpatientClient, IsNotDrivenByAForkedProcess) {
  auto& loop = KRRunLoop::main();
  login();
  EXPECT_TRUE(awaitConnection());
  pid_t child = -1;
  loop.post([&] {
    child = fork();
    child == 0 ? static_cast<void>(alarm(60)) : loop.stop();
  });
  loop.run();
  if (child == 0) {
    loop.post([] { std::abort(); });
    koriva::setLogSink([](auto&&...) { std::abort(); });
    koriva::logLine(KRLogLevel::error, "");
    loop.poll(), loop.run(), loop.runFor(1h), loop.stop(), loop.detach();
    const int code = loop.attach([] {}) ? 1 : 0;
    // To the sanitizer, what the threads hold that are not here looks like a leak.
    canRunOut ? std::exit(code) : std::_Exit(code);
  }
  int status = 0;
  EXPECT_EQ(waitpid(child, &status, 0), child);
  EXPECT_EQ(status, 0);
  settle();
  console.take();
}

TEST(Descriptors, ThatHaveRunOutMakeAnAttemptFail) {
  if (!canRunOut) GTEST_SKIP() << "the sanitizer needs descriptors itself";
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  Server server;
  const auto recover = [&](bool isPrepared) {
    alarm(150);
    std::optional<TakenDescriptors> taken;
    if (!isPrepared) taken.emplace();
    const auto sdk = KorivaSDK::shared();
    koriva::timing().reconnectInterval = 20ms;
    sdk->setBaseUrl(boost::replace_all_copy(server.url(), "127.0.0.1", "here.test"));
    const auto recorder = std::make_shared<Recorder>("d");
    sdk->addDelegate(recorder);
    bool hasFailed = false;
    const std::function<void()> act = [&] {
      hasFailed = true;
      recorder->act = act;
      sdk->login("token", 1001, "device", true);
    };
    if (isPrepared) taken.emplace();
    if (attached() != (isPrepared && isToBeAttached())) std::exit(1);
    act();
    hasFailed = false;
    KRRunLoop::main().poll();  // for as long as something is ready
    if (!runUntil([&] { return hasFailed; })) std::exit(2);
    taken.reset();
    recorder->act = {};
    std::exit(runUntil([&] { return sdk->isConnected(); }) ? 0 : 3);
  };
  EXPECT_EXIT(recover(true), testing::ExitedWithCode(0), "");
  EXPECT_EXIT(recover(false), testing::ExitedWithCode(0), "");
}

TEST(Exit, IsCleanAtAnyMoment) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  Server server;
  const auto leave = [](const std::string& url, bool welcome = false) {
    alarm(60);  // ends a process that hangs
    attached();
    static const auto kept = KorivaSDK::shared();
    if (!kept->setBaseUrl(url)) std::exit(1);
    const auto recorder = std::make_shared<Recorder>("d");
    recorder->act = [] { std::exit((kept->deleteGroup("g"), 0)); };
    kept->addDelegate(recorder);
    kept->login("secret", 1001, "device", true);
    kept->deleteGroup("g");
    do drive();
    while (welcome);
    std::exit(0);
  };
  const testing::ExitedWithCode cleanly(0);
  EXPECT_EXIT((alarm(60), std::exit(0)), cleanly, "");
  EXPECT_EXIT((alarm(60), static_cast<void>(KorivaSDK::shared()), std::exit(0)), cleanly, "");
  const auto attachAnd = [](const std::function<void()>& wakeUp) {
    alarm(60);
    static std::counting_semaphore<> isWoken(0);
    KRRunLoop::main().attach([=] { isWoken.release(), wakeUp(); });
    isWoken.acquire();
  };
  const auto block = [] {
    for (;;) pause();
  };
  EXPECT_EXIT((attachAnd(block), std::exit(0)), cleanly, "");
  EXPECT_EXIT((attachAnd([] { std::exit(0); }), block()), cleanly, "");
  EXPECT_EXIT(leave("http://never.hanging"), cleanly, "");
  EXPECT_EXIT(leave(playUrl(server, {"hold"})), cleanly, "");
  EXPECT_EXIT(leave(playUrl(server, {honest}), true), cleanly, "");
}

}  // namespace
