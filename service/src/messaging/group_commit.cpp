#include "messaging/group_commit.h"

#include <condition_variable>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <vector>

#include "store/db.h"

namespace vornic::messaging {

namespace {

struct Job {
  const std::function<void(store::Db&)>* write;
  std::exception_ptr error;
  bool done = false;
  std::condition_variable ready;
};

// Waiting events in arrival order; the one in front commits the group it finds there.
std::mutex g_mutex;
std::deque<Job*> g_queue;

// The connection every group is committed on, used by one committer at a time (the queue's
// front). Keeping one connection keeps its page cache and prepared statements warm: a
// connection's cache is dropped whenever another connection has written since its last use.
std::unique_ptr<store::Db> g_writer;

store::Db& writer_for(store::Db& db) {
  if (g_writer && g_writer->path() == db.path()) return *g_writer;
  g_writer.reset();
  try {
    bool full = db.scalar_int("PRAGMA synchronous").value_or(1) >= 2;
    g_writer = std::make_unique<store::Db>(db.path(), full ? "FULL" : "NORMAL");
    // The committer touches every conversation's pages; a larger cache keeps them, and fewer,
    // larger checkpoints write a page that many events change once.
    g_writer->exec("PRAGMA cache_size=-32768");
    g_writer->exec("PRAGMA wal_autocheckpoint=1000");
    return *g_writer;
  } catch (const std::exception&) {
    return db;  // the caller's own connection serves as well, only colder
  }
}

// Caller (the committer) holds no lock; the jobs are not touched by anyone else meanwhile.
void commit_group(store::Db& db, const std::vector<Job*>& group) {
  try {
    store::Transaction tx(db);
    for (Job* job : group) {
      db.execute("SAVEPOINT ingest_event");
      try {
        (*job->write)(db);
        db.execute("RELEASE ingest_event");
      } catch (...) {
        job->error = std::current_exception();
        if (!db.in_transaction()) {
          // The store rolled the whole transaction back (disk full, I/O error): the events
          // before this one are undone as well.
          for (Job* j : group) j->error = std::current_exception();
          return;
        }
        db.execute("ROLLBACK TO ingest_event");
        db.execute("RELEASE ingest_event");
      }
    }
    tx.commit();
  } catch (...) {
    for (Job* job : group) job->error = std::current_exception();
  }
}

}  // namespace

void commit_with_others(store::Db& db, const std::function<void(store::Db&)>& write) {
  Job job;
  job.write = &write;
  std::unique_lock lock(g_mutex);
  g_queue.push_back(&job);
  job.ready.wait(lock, [&] { return job.done || g_queue.front() == &job; });
  if (!job.done) {
    std::vector<Job*> group;
    for (Job* waiting : g_queue) {
      group.push_back(waiting);
      if (group.size() == static_cast<size_t>(kMaxEventsPerCommit)) break;
    }
    lock.unlock();
    commit_group(writer_for(db), group);
    lock.lock();
    for (Job* finished : group) {
      g_queue.pop_front();
      finished->done = true;
      if (finished != &job) finished->ready.notify_one();
    }
    if (!g_queue.empty()) g_queue.front()->ready.notify_one();
  }
  if (job.error) std::rethrow_exception(job.error);
}

}  // namespace vornic::messaging
