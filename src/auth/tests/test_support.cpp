#include "auth/tests/test_support.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <stdexcept>

namespace qt::auth::testing {

std::string RawResponse::header(const std::string& name) const {
  size_t end = bytes.find("\r\n\r\n");
  std::string head = bytes.substr(0, end);
  auto lower = [](std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
  };
  std::string want = lower(name) + ":";
  size_t at = 0;
  while ((at = head.find("\r\n", at)) != std::string::npos) {
    at += 2;
    std::string line = head.substr(at, head.find("\r\n", at) - at);
    if (lower(line.substr(0, want.size())) == want) {
      std::string v = line.substr(want.size());
      while (!v.empty() && v.front() == ' ') v.erase(0, 1);
      return v;
    }
  }
  return "";
}

std::string RawResponse::body() const {
  size_t end = bytes.find("\r\n\r\n");
  return end == std::string::npos ? "" : bytes.substr(end + 4);
}

RawResponse raw_exchange(uint16_t port, const std::string& request) {
  RawResponse r;
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    ::close(fd);
    return r;
  }
  r.connected = true;
  timeval tv{10, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  ::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
  char buf[8192];
  ssize_t n;
  while ((n = ::recv(fd, buf, sizeof buf, 0)) > 0) r.bytes.append(buf, static_cast<size_t>(n));
  ::close(fd);
  if (r.bytes.rfind("HTTP/1.1 ", 0) == 0) r.status = std::atoi(r.bytes.c_str() + 9);
  return r;
}

bool split_loopback_url(const std::string& url, uint16_t& port, std::string& target) {
  const std::string prefix = "http://127.0.0.1:";
  if (url.rfind(prefix, 0) != 0) return false;
  size_t slash = url.find('/', prefix.size());
  if (slash == std::string::npos) return false;
  port = static_cast<uint16_t>(std::stoi(url.substr(prefix.size(), slash - prefix.size())));
  target = url.substr(slash);
  return true;
}

uint16_t unused_port() {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  socklen_t len = sizeof addr;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  ::close(fd);
  return ntohs(addr.sin_port);
}

FakeService::FakeService() {
  if (std::sscanf(process_.first_line().c_str(), "listening %hu", &port_) != 1)
    throw std::runtime_error("the fake service did not start");
}

RawResponse FakeService::call(const std::string& method, const std::string& path, const std::string& body) {
  std::string req = method + " " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n" +
                    "Content-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) +
                    "\r\n\r\n" + body;
  return raw_exchange(port_, req);
}

void FakeService::script(const nlohmann::json& answers) { call("POST", "/__script", answers.dump()); }

nlohmann::json FakeService::log() { return nlohmann::json::parse(call("GET", "/__log", "").body()); }

nlohmann::json FakeService::grant() { return nlohmann::json::parse(call("POST", "/__grant", "{}").body()); }

std::vector<nlohmann::json> FakeService::requests(const std::string& path) {
  std::vector<nlohmann::json> out;
  for (auto& r : log()) {
    if (r["path"] == path) out.push_back(r);
  }
  return out;
}

PlayingBrowser::~PlayingBrowser() { join(); }

void PlayingBrowser::join() {
  if (worker_.joinable()) worker_.join();
}

Status PlayingBrowser::open(const std::string& target) {
  {
    std::lock_guard lock(mu);
    opened.push_back(target);
  }
  if (!open_error.empty()) return err(open_error);
  join();
  worker_ = std::thread([this, target] {
    uint16_t port;
    std::string path;
    if (!split_loopback_url(target, port, path)) return;
    RawResponse authorize = raw_exchange(port, "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n");
    std::string location = authorize.header("location");
    RawResponse callback;
    uint16_t back_port;
    std::string back_target;
    if (split_loopback_url(location, back_port, back_target)) {
      std::string line = rewrite ? rewrite(back_target) : "GET " + back_target + " HTTP/1.1";
      callback = raw_exchange(back_port, line + "\r\nHost: 127.0.0.1:" + std::to_string(back_port) +
                                             "\r\nUser-Agent: test\r\nAccept: text/html\r\n\r\n");
    }
    std::lock_guard lock(mu);
    authorize_answer = authorize;
    callback_answer = callback;
  });
  return {};
}

}  // namespace qt::auth::testing
