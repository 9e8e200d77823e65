/*
 * Hands copied sample batches to a player through a linked list, with one mutex guarding the list,
 * the byte count and the flags. The player pairs each batch from take with a release, which gives
 * its bytes back to the limit, and calls drained once the sound has ended so that busy can turn
 * false.
 */
#include "portlibs/front/samplequeue.h"

#include <cstdlib>
#include <cstring>

namespace front {

SampleQueue::~SampleQueue() { stop(); }

bool SampleQueue::push(const void* samples, size_t bytes, Format format) noexcept {
  if (samples == nullptr || bytes == 0) return false;
  {
    std::lock_guard<std::mutex> hold(lock_);
    // An early refusal that spares the copy. queued_ never exceeds most_, so the subtraction
    // cannot wrap: with a limit of 100 and 70 queued, 30 bytes pass and 31 are refused.
    if (stopped_ || bytes > most_ - queued_) return false;
  }
  if (bytes > SIZE_MAX - sizeof(Batch)) return false;
  void* memory = std::malloc(sizeof(Batch) + bytes);
  if (memory == nullptr) return false;
  Batch* batch = static_cast<Batch*>(memory);
  batch->next = nullptr;
  batch->format = format;
  batch->bytes = bytes;
  std::memcpy(batch->samples(), samples, bytes);

  std::lock_guard<std::mutex> hold(lock_);
  // Checked again: another push may have filled the queue meanwhile.
  if (stopped_ || bytes > most_ - queued_) {
    std::free(batch);
    return false;
  }
  queued_ += bytes;
  (tail_ != nullptr ? tail_->next : head_) = batch;
  tail_ = batch;
  arrived_.notify_one();
  return true;
}

SampleQueue::Took SampleQueue::take(Batch** out, std::chrono::milliseconds wait) noexcept {
  std::unique_lock<std::mutex> hold(lock_);
  arrived_.wait_for(hold, wait, [this] { return head_ != nullptr || stopped_; });
  if (stopped_) return Took::stopped;
  if (head_ == nullptr) return Took::idle;
  Batch* batch = head_;
  head_ = batch->next;
  // Otherwise the next push would link its batch behind one already handed out, and head_ would
  // stay null.
  if (head_ == nullptr) tail_ = nullptr;
  batch->next = nullptr;
  // Set under the lock that unlinks the batch, so busy sees no gap between queued and playing.
  playing_ = true;
  *out = batch;
  return Took::batch;
}

void SampleQueue::release(Batch* batch) noexcept {
  if (batch == nullptr) return;
  {
    std::lock_guard<std::mutex> hold(lock_);
    queued_ -= batch->bytes;
  }
  std::free(batch);
}

void SampleQueue::drained() noexcept {
  std::lock_guard<std::mutex> hold(lock_);
  playing_ = false;
}

bool SampleQueue::busy() noexcept {
  std::lock_guard<std::mutex> hold(lock_);
  return playing_ || head_ != nullptr;
}

bool SampleQueue::waiting() noexcept {
  std::lock_guard<std::mutex> hold(lock_);
  return head_ != nullptr;
}

size_t SampleQueue::queuedbytes() noexcept {
  std::lock_guard<std::mutex> hold(lock_);
  return queued_;
}

void SampleQueue::stop() noexcept {
  std::lock_guard<std::mutex> hold(lock_);
  stopped_ = true;
  dropall();
  playing_ = false;
  arrived_.notify_all();
}

void SampleQueue::dropall() {
  while (head_ != nullptr) {
    Batch* next = head_->next;
    // A batch the player already took is not in this list and stays counted until its release.
    queued_ -= head_->bytes;
    std::free(head_);
    head_ = next;
  }
  tail_ = nullptr;
}

}  // namespace front
