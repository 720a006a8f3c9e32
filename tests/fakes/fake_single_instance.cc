/*
 * Supplies the system side of the single-instance guard for tests, recording each call in one
 * shared set of knobs instead of touching the process. A claim records the names and profile
 * folder, then answers the preset role: first gets a guard and the handler is kept, second gets a
 * sender whose sends are appended to sent. Releasing the guard sets released and drops the
 * handler. instance_exit throws InstanceExited so a test can catch the end of a second start.
 */
#include "fakes/fake_single_instance.h"

namespace veluna {
namespace fake {

InstanceGuardKnobs& instance_guard() {
  // A function-local static, so every caller shares one set of knobs, built on first use.
  static InstanceGuardKnobs knobs;
  return knobs;
}

void reset_instance_guard() { instance_guard() = InstanceGuardKnobs{}; }

namespace {

class FakeGuard : public InstanceGuard {
 public:
  void release() override {
    instance_guard().released = true;
    instance_guard().handler = nullptr;
  }
};

class FakeSender : public InstanceSender {
 public:
  void send(std::uint64_t data_id, std::string_view payload) override {
    instance_guard().sent.emplace_back(data_id, std::string(payload));
  }
};

}  // namespace
}  // namespace fake

InstanceClaim instance_guard_claim(const InstanceGuardNames& names,
                                   const std::filesystem::path& profile_folder,
                                   InstanceMessageHandler on_message) {
  auto& k = fake::instance_guard();
  k.claimed_names = names;
  k.claimed_folder = profile_folder;
  InstanceClaim claim;
  claim.role = k.role;
  // A role that is neither first nor second gets a claim with neither a guard nor a sender.
  if (k.role == InstanceClaim::Role::first) {
    k.handler = std::move(on_message);
    claim.guard = std::make_unique<fake::FakeGuard>();
  } else if (k.role == InstanceClaim::Role::second) {
    claim.sender = std::make_unique<fake::FakeSender>();
  }
  return claim;
}

std::vector<std::string> process_arguments() { return fake::instance_guard().args; }
std::string process_working_folder() { return fake::instance_guard().working_folder; }

void instance_exit(int code) { throw fake::InstanceExited{code}; }

}  // namespace veluna
