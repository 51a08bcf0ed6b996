/*
 * Runs the mail lab script as a child process and talks to it over two pipes. start has launch
 * write a fresh certificate into a temporary folder and spawn the script, then has readInfo wait
 * for the one JSON line that gives the ports, accounts and file paths. The script's standard input
 * stays open for the lab's whole life: stop closes it, then waits up to kStopTimeout before
 * killing the child. Each doveadm call runs its own child against the lab's config, while mark,
 * logSince and commandsSince read Dovecot's log file by byte offset.
 */
#include "testing/mail_lab.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "base/json.h"
#include "testing/temp_dir.h"

// Passed to posix_spawnp so that every child gets the test's own environment.
extern char** environ;

namespace bm::testing {

namespace {

// Debian's interpreter: aiosmtpd comes from Debian's package, which other
// Python builds on PATH do not see.
constexpr const char* kPython = "/usr/bin/python3";
// Generous: the lab is up in well under a second, but the machine is shared
// and the tests run under the sanitizers.
constexpr std::chrono::seconds kStartTimeout{60};
constexpr std::chrono::seconds kStopTimeout{30};
// commandsSince looks for this marker in each log line and keeps only the text after it.
constexpr std::string_view kCommandFinished = ": Debug: Command finished: ";

// Every lab failure carries code::unavailable and this prefix, so a test's message shows where it
// came from.
Error labError(std::string message) { return Error(code::unavailable, "mail lab: " + message); }

struct Pipe {
  int read = -1;
  int write = -1;
};

Result<Pipe> makePipe() {
  std::array<int, 2> p{};
  // O_CLOEXEC keeps both ends out of every spawned child. The dup2 actions in spawn still give the
  // child its own copies on 0, 1 and 2, because dup2 clears the flag on the new descriptor.
  // Without O_CLOEXEC, the script would hold a copy of toLab_'s write end, and its standard input
  // would never reach end of stream.
  if (pipe2(p.data(), O_CLOEXEC) != 0) return std::unexpected(labError("pipe: " + errnoText(errno)));
  return Pipe{p[0], p[1]};
}

void closeFd(int& fd) {
  // Resetting to -1 makes a second call a no-op, which matters because stop runs again from the
  // destructor.
  if (fd >= 0) close(fd);
  fd = -1;
}

// Starts argv[0] (looked up on PATH) with the given standard input and
// output; standard error goes to `err` when set, else stays the test's.
Result<pid_t> spawn(const std::vector<std::string>& argv, int in, int out, int err) {
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_adddup2(&fa, in, 0);
  posix_spawn_file_actions_adddup2(&fa, out, 1);
  if (err >= 0) posix_spawn_file_actions_adddup2(&fa, err, 2);
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid = -1;
  int rc = posix_spawnp(&pid, args[0], &fa, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  // posix_spawnp returns the error number instead of setting errno, so rc is what gets reported.
  if (rc != 0) return std::unexpected(labError("cannot start " + argv[0] + ": " + errnoText(rc)));
  return pid;
}

// Reads until end of stream or an error and returns whatever arrived. End of stream only comes
// once every write end is closed.
std::string readAll(int fd) {
  std::string out;
  std::array<char, 8192> buf{};
  for (;;) {
    ssize_t n = read(fd, buf.data(), buf.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return out;
    out.append(buf.data(), static_cast<size_t>(n));
  }
}

int exitCodeOf(int status) {
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  // Follows the shell's convention, so a child killed by SIGKILL (9) reports 137. Any other
  // status, such as a stopped child, gives -1.
  return WIFSIGNALED(status) ? 128 + WTERMSIG(status) : -1;
}

// Waits for the child at most `limit`, then kills it.
int reap(pid_t pid, std::chrono::seconds limit) {
  auto until = std::chrono::steady_clock::now() + limit;
  int status = 0;
  // Polls every 20 ms. If waitpid fails, the loop ends with status still 0, and the result is 0.
  while (waitpid(pid, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > until) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return exitCodeOf(status);
}

const char* variantName(MailVariant v) {
  switch (v) {
    case MailVariant::SpecialUse: return "special-use";
    case MailVariant::Names: return "names";
    case MailVariant::NoMove: return "nomove";
    case MailVariant::Gmail: return "gmail";
    case MailVariant::NoSent: return "nosent";
  }
  // Reached only for a value outside the enum.
  return "special-use";
}

}  // namespace

Result<std::unique_ptr<MailLab>> MailLab::start(MailVariant variant, const TestCa& ca) {
  std::unique_ptr<MailLab> lab(new MailLab());
  // If either step fails, lab is dropped here. Its destructor then closes the pipes, reaps any
  // child and removes the folder.
  if (auto st = lab->launch(variant, ca); !st) return std::unexpected(st.error());
  if (auto st = lab->readInfo(); !st) return std::unexpected(st.error());
  return lab;
}

Status MailLab::launch(MailVariant variant, const TestCa& ca) {
  // Under /tmp: Dovecot runs as nobody when the tests run as root, and
  // every folder above the lab must let it through.
  std::string tmpl = "/tmp/bm-maillab-XXXXXX";
  // mkdtemp replaces the XXXXXX in tmpl in place, so tmpl becomes the real path.
  if (!mkdtemp(tmpl.data())) return std::unexpected(labError("mkdtemp: " + errnoText(errno)));
  folder_ = tmpl;
  LeafSpec spec{"localhost"};
  // These match the addresses the servers listen on, so clients can verify the certificate by name
  // or by address.
  spec.ipAddresses = {"127.0.0.1", "::1"};
  CertKey leaf = ca.leaf(spec);
  writeFile(folder_ + "/given-cert.pem", leaf.certPem());
  writeFile(folder_ + "/given-key.pem", leaf.keyPem());
  writeFile(folder_ + "/given-ca.pem", ca.pem());

  auto in = makePipe();
  if (!in) return std::unexpected(in.error());
  auto out = makePipe();
  if (!out) {
    closeFd(in->read);
    closeFd(in->write);
    return std::unexpected(out.error());
  }
  // These are stored before spawning, so that if the spawn fails, stop still closes them.
  toLab_ = in->write;
  fromLab_ = out->read;
  auto pid = spawn({kPython, BM_MAILLAB_SCRIPT, folder_, "--variant", variantName(variant), "--cert",
                    folder_ + "/given-cert.pem", "--key", folder_ + "/given-key.pem", "--ca", folder_ + "/given-ca.pem"},
                   in->read, out->write, -1);
  // The parent drops the child's ends. Otherwise fromLab_ could never see end of stream when the
  // script exits.
  closeFd(in->read);
  closeFd(out->write);
  if (!pid) return std::unexpected(pid.error());
  pid_ = *pid;
  return {};
}

Status MailLab::readInfo() {
  std::string line;
  auto until = std::chrono::steady_clock::now() + kStartTimeout;
  while (line.find('\n') == std::string::npos) {
    // The remaining time is recomputed on every pass, so one deadline covers all reads together.
    // For example, after 59.5 s, poll gets only 500 ms.
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
    pollfd p{fromLab_, POLLIN, 0};
    if (left.count() <= 0 || poll(&p, 1, static_cast<int>(left.count())) == 0)
      return std::unexpected(labError("no servers listening within " + std::to_string(kStartTimeout.count()) + " s"));
    std::array<char, 4096> buf{};
    ssize_t n = read(fromLab_, buf.data(), buf.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      int code = reap(pid_, kStopTimeout);
      // The child has already been reaped, so stop must not wait for it again.
      pid_ = -1;
      return std::unexpected(labError("the script exited (" + std::to_string(code) +
                                      ") before listening; its reason is on standard error"));
    }
    line.append(buf.data(), static_cast<size_t>(n));
  }
  // Only the first line is parsed; any bytes after its newline are dropped.
  auto info = parseJson(line.substr(0, line.find('\n')));
  if (!info || !info->is_object()) return std::unexpected(labError("the script printed no JSON: " + line));
  try {
    // An absent key or a value of the wrong type makes get throw, and the catch below turns that
    // into a lab error.
    auto port = [&](const char* key) { return (*info)[key].get<uint16_t>(); };
    // Fields are assigned by position, so the key order must follow MailLabPorts' field order.
    ports_ = {port("imap"), port("imaps"), port("smtp_tls"), port("smtp_starttls"),
              port("smtp_plain"), port("smtp_login"), port("smtp_cram"), port("smtp_small"),
              port("submissions")};
    auto text = [&](const char* key) { return (*info)[key].get<std::string>(); };
    user_ = text("user");
    password_ = text("password");
    busyUser_ = text("busy_user");
    config_ = text("doveadm_config");
    log_ = text("dovecot_log");
    maildir_ = text("maildir");
    smtpMessages_ = text("smtp_messages");
  } catch (const std::exception& e) {
    return std::unexpected(labError(std::string("unexpected JSON: ") + e.what()));
  }
  return {};
}

MailLab::~MailLab() {
  // The children are stopped first, so nothing is still writing into the folder while it is
  // removed. The error_code form keeps a failed removal from throwing out of the destructor.
  stop();
  std::error_code ec;
  if (!folder_.empty()) std::filesystem::remove_all(folder_, ec);
}

void MailLab::stop() {
  // The pipe is closed before reaping, because waiting with it still open would only end at the
  // timeout kill.
  closeFd(toLab_);
  if (pid_ > 0) reap(pid_, kStopTimeout);
  pid_ = -1;
  closeFd(fromLab_);
}

CommandOutput MailLab::doveadm(const std::vector<std::string>& args, std::string_view input) const {
  CommandOutput result;
  std::string inputPath = folder_ + "/doveadm-input-XXXXXX";
  // Input goes through a temporary file, which is unlinked at once so it vanishes on close. The
  // whole input is then in place before the child starts. Failures are reported in output, with
  // exitCode left at -1.
  int in = mkostemp(inputPath.data(), O_CLOEXEC);
  if (in < 0) {
    result.output = "mkostemp: " + errnoText(errno);
    return result;
  }
  unlink(inputPath.c_str());
  if (!input.empty() && (write(in, input.data(), input.size()) != static_cast<ssize_t>(input.size()) ||
                         lseek(in, 0, SEEK_SET) != 0)) {
    close(in);
    result.output = "cannot write doveadm's input";
    return result;
  }
  auto out = makePipe();
  if (!out) {
    close(in);
    result.output = out.error().message;
    return result;
  }
  std::vector<std::string> argv{"doveadm", "-c", config_};
  argv.insert(argv.end(), args.begin(), args.end());
  // Standard output and standard error share one pipe, so their text interleaves in result.output.
  auto pid = spawn(argv, in, out->write, out->write);
  close(in);
  // The parent's copy of the write end must be closed before readAll, or readAll never sees end of
  // stream.
  closeFd(out->write);
  if (!pid) {
    closeFd(out->read);
    result.output = pid.error().message;
    return result;
  }
  result.output = readAll(out->read);
  closeFd(out->read);
  int status = 0;
  // This is a blocking wait with no time limit, unlike reap; it retries only on EINTR.
  while (waitpid(*pid, &status, 0) < 0 && errno == EINTR) {
  }
  result.exitCode = exitCodeOf(status);
  return result;
}

MailLab::Mark MailLab::mark() const {
  struct stat st {};
  // The log's size in bytes. A missing log gives 0, so logSince then reads from the start.
  return stat(log_.c_str(), &st) == 0 ? static_cast<Mark>(st.st_size) : 0;
}

std::vector<std::string> MailLab::logSince(Mark m) const {
  std::ifstream in(log_, std::ios::binary);
  in.seekg(static_cast<std::streamoff>(m));
  std::vector<std::string> lines;
  // A final line without its newline is still returned. If the log can't be opened, the result is
  // empty.
  for (std::string l; std::getline(in, l);) lines.push_back(l);
  return lines;
}

std::vector<std::string> MailLab::commandsSince(Mark m) const {
  std::vector<std::string> commands;
  for (const auto& l : logSince(m)) {
    auto at = l.find(kCommandFinished);
    if (at == std::string::npos) continue;
    std::string c = l.substr(at + kCommandFinished.size());
    while (!c.empty() && c.back() == ' ') c.pop_back();
    commands.push_back(c);
  }
  return commands;
}

}  // namespace bm::testing
