/*
 * Fetches one document over HTTPS into memory and returns its body, or an error text. https_fetch
 * sets up a libcurl easy handle and drives it through a multi handle, so that between steps it can
 * apply a time limit of its own for the response head. The callbacks report to that loop through a
 * Transfer: on_body collects the bytes and enforces the size limit, on_header notes the end of the
 * head. Once the transfer is over, the size limit, the library's result and the HTTP status are
 * judged in that order.
 */
#include "update_fetch/https_fetch.hpp"

#include <curl/curl.h>
#include <fmt/format.h>

#include <memory>
#include <optional>

namespace morvane {

namespace {

using Clock = std::chrono::steady_clock;

// What the callbacks of one transfer share with the loop that drives it.
struct Transfer {
  std::size_t max_body_bytes = 0;
  // Never grows past `max_body_bytes`; on_body's subtraction relies on this.
  std::string body;
  bool body_too_large = false;
  bool head_complete = false;
};

std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
  auto* transfer = static_cast<Transfer*>(user);
  const std::size_t bytes = size * count;
  // Compares with the room left instead of adding, so the sum cannot overflow. With a limit of 10
  // and 8 bytes held, a piece of 3 is refused whole.
  if (bytes > transfer->max_body_bytes - transfer->body.size()) {
    transfer->body_too_large = true;
    return 0;  // ends the transfer with a write error
  }
  transfer->body.append(data, bytes);
  return bytes;
}

// The empty line that ends a header block ends the response head.
std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) {
  auto* transfer = static_cast<Transfer*>(user);
  const std::size_t bytes = size * count;
  // libcurl hands over one complete header line per call, line ending included, so comparing the
  // whole piece is enough.
  const std::string_view line(data, bytes);
  if (line == "\r\n" || line == "\n") transfer->head_complete = true;
  return bytes;
}

struct EasyDeleter {
  void operator()(CURL* easy) const { curl_easy_cleanup(easy); }
};
struct MultiDeleter {
  void operator()(CURLM* multi) const { curl_multi_cleanup(multi); }
};

std::string curl_error_text(CURLcode code, const char* details) {
  std::string text = curl_easy_strerror(code);
  // The buffer stays empty when the library has nothing to add to its general message.
  if (details != nullptr && details[0] != '\0') text += fmt::format(": {}", details);
  return text;
}

std::string too_large_text(std::size_t limit) {
  return fmt::format("the versions document is larger than {} bytes", limit);
}

}  // namespace

Result<std::string, std::string> https_fetch(const FetchRequest& request) {
  // Runs once per process, at the first call; later calls reuse the outcome, a failure included.
  static const bool initialised = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
  if (!initialised) return Err{std::string("the HTTPS library could not be initialised")};

  std::unique_ptr<CURL, EasyDeleter> easy(curl_easy_init());
  std::unique_ptr<CURLM, MultiDeleter> multi(curl_multi_init());
  if (!easy || !multi) return Err{std::string("the HTTPS library could not be initialised")};

  Transfer transfer;
  transfer.max_body_bytes = request.limits.max_body_bytes;
  char details[CURL_ERROR_SIZE] = {};
  CURL* e = easy.get();
  curl_easy_setopt(e, CURLOPT_URL, request.url.c_str());
  // Any other scheme in the address makes the transfer fail.
  curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "https");
  // A redirect thus comes back as an ordinary answer and is reported by its status below.
  curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 0L);
  // Keeps the library from using signals for its timeouts, which would affect the whole process.
  curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(e, CURLOPT_ERRORBUFFER, details);
  curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(request.limits.connect.count()));
  curl_easy_setopt(e, CURLOPT_TIMEOUT_MS, static_cast<long>(request.limits.overall.count()));
  // The library unpacks the body before on_body sees it, so the limit there counts unpacked bytes.
  curl_easy_setopt(e, CURLOPT_ACCEPT_ENCODING, "gzip");
  // Stops early when the server announces too large a size; on_body covers a body of unannounced
  // length or one that grows when unpacked.
  curl_easy_setopt(e, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(request.limits.max_body_bytes));
  curl_easy_setopt(e, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(e, CURLOPT_SSL_VERIFYHOST, 2L);
  if (!request.ca_file.empty()) {
    curl_easy_setopt(e, CURLOPT_CAINFO, request.ca_file.c_str());
    // Clears the default certificate directory, so that only the given file decides which
    // authorities count.
    curl_easy_setopt(e, CURLOPT_CAPATH, nullptr);
  }
  // The proxy is always set, the empty text included, so that the library's own reading of
  // the environment never applies.
  curl_easy_setopt(e, CURLOPT_PROXY, request.proxy.proxy.c_str());
  curl_easy_setopt(e, CURLOPT_NOPROXY,
                   request.proxy.no_proxy.empty() ? nullptr : request.proxy.no_proxy.c_str());
  // Without this a proxy's answer to CONNECT would reach on_header, and its empty line would pass
  // for the end of the server's head.
  curl_easy_setopt(e, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
  curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, on_body);
  curl_easy_setopt(e, CURLOPT_WRITEDATA, &transfer);
  curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, on_header);
  curl_easy_setopt(e, CURLOPT_HEADERDATA, &transfer);
  curl_multi_add_handle(multi.get(), e);

  // The library bounds the connection and the whole exchange; the wait for the response head
  // is timed here, from the moment the connection (TLS included) stands.
  std::optional<Clock::time_point> connected_at;
  std::optional<CURLcode> finished;
  while (!finished) {
    int running = 0;
    if (curl_multi_perform(multi.get(), &running) != CURLM_OK) break;
    int queued = 0;
    while (CURLMsg* message = curl_multi_info_read(multi.get(), &queued)) {
      // The result is copied out because the message does not outlive the removal of the handle.
      if (message->msg == CURLMSG_DONE) finished = message->data.result;
    }
    // Checked before the time limit, so a transfer that has just ended is not reported as late.
    if (finished) break;
    if (!connected_at) {
      // Stays 0 until the TLS handshake is done.
      curl_off_t tls_done = 0;
      if (curl_easy_getinfo(e, CURLINFO_APPCONNECT_TIME_T, &tls_done) == CURLE_OK && tls_done > 0)
        connected_at = Clock::now();
    }
    if (connected_at && !transfer.head_complete &&
        Clock::now() - *connected_at > request.limits.response_head) {
      curl_multi_remove_handle(multi.get(), e);
      return Err{fmt::format("no response head within {} milliseconds of connecting",
                             request.limits.response_head.count())};
    }
    // Wakes on network activity or after 100 milliseconds, so the head limit is still checked
    // while the server is silent.
    curl_multi_poll(multi.get(), nullptr, 0, 100, nullptr);
  }
  curl_multi_remove_handle(multi.get(), e);
  if (!finished) return Err{std::string("the HTTPS library failed")};

  // Comes before the general error check, where on_body's refusal would show only as a write
  // error.
  if (transfer.body_too_large || *finished == CURLE_FILESIZE_EXCEEDED)
    return Err{too_large_text(request.limits.max_body_bytes)};
  if (*finished != CURLE_OK) return Err{curl_error_text(*finished, details)};
  // An HTTP error such as 404 is a successful transfer to the library, so the status needs its own
  // test; the body received with it is dropped.
  long status = 0;
  curl_easy_getinfo(e, CURLINFO_RESPONSE_CODE, &status);
  if (status >= 300 && status < 400)
    return Err{fmt::format("the server answered with status {}, a redirect, which is not followed", status)};
  if (status < 200 || status >= 300) return Err{fmt::format("the server answered with status {}", status)};
  // A member is not moved out implicitly on return; without std::move the body would be copied.
  return std::move(transfer.body);
}

}  // namespace morvane
