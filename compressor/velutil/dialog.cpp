// The progress dialog's model and its terminal face. The window face lives in
// window/dialog_qt.cpp; both show the same model, so the work routine cannot tell them apart.
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <string>
#include <thread>
#include <vector>

#include "compressor/velutil/dialog_internal.h"
#include "compressor/velutil/reader_support.h"

namespace {

// The dialog that VELDialogInit is running, or null outside a run; VELDialogMessage and
// VELDialogAsk fall back to it when given no owner, and VELDialogSetTimer uses only it.
std::atomic<VELDIALOG*> g_current{nullptr};
// While vel_terminal_ask holds it waiting for an answer, progress lines from changed wait behind
// it.
std::mutex g_io; // one message or question on the terminal at a time

// Ctrl-C in terminal mode presses Cancel, so the work can stop cleanly and erase its files.
volatile sig_atomic_t g_interrupt = 0;
// Only sets the flag; the dialog thread's loop checks it after each wake-up, at most about 50 ms
// apart, and turns it into a Cancel press.
void on_interrupt(int) {
    g_interrupt = 1;
}

// An explicit owner wins; otherwise the dialog now running, which is null outside VELDialogInit.
VELDIALOG* pick(VELDIALOG* d) {
    return d ? d : g_current.load();
}

// Terminal face: prints changed values to stderr as lines and runs the dialog thread that hands
// button presses, Ctrl-C and timer ticks to the dialog's callbacks while the work runs on another
// thread.
class TerminalFront : public DialogFront {
  public:
    explicit TerminalFront(VELDIALOG* d) : d_(d) {}

    // Builds the line under the dialog's mutex but prints it only after releasing it, so a work
    // thread calling a setter is never kept holding the model while the terminal is busy.
    void changed(int id) override {
        std::string line;
        {
            std::lock_guard<std::mutex> lock(d_->m);
            if (id == VEL_ID_PROGRESS) {
                // With low 0, high 200 and pos 50: span 200, percent 50 * 100 / 200 = 25; an empty
                // span (high equal to low) shows 0%.
                int span = d_->high - d_->low;
                int percent = span > 0 ? (d_->pos - d_->low) * 100 / span : 0;
                // Only a change of the whole percent prints, so fine-grained progress calls print
                // a line just when the percent moves.
                if (percent == last_percent_) return;
                last_percent_ = percent;
                // Remembered so finish can tell whether the last percent line already showed the
                // final timing.
                last_timing_ = timing_locked();
                line = std::to_string(percent) + "%" + last_timing_;
            } else if (id == VEL_ID_ELAPSED || id == VEL_ID_REMAINING || id == VEL_ID_SIZE) {
                return; // shown with the percent and at the end
            } else if (id >= VEL_ID_INPUT && id <= VEL_ID_SOUND) {
                // Every id from VEL_ID_INPUT to VEL_ID_SOUND is printed as a value; empty texts
                // and a repeat of the text last printed for that id are skipped.
                const std::string& text = d_->items[id].text;
                if (text.empty() || printed_[id] == text) return;
                printed_[id] = text;
                // The label is taken from the item 200 ids below the value; the timing fields use
                // the same offset.
                line = d_->items[id - 200].text + " " + text;
            } else {
                return;
            }
        }
        std::lock_guard<std::mutex> io(g_io);
        std::fprintf(stderr, "%s\n", line.c_str());
    }

    // Both go straight to the terminal helpers, which take the terminal lock themselves.
    int message(const char* text) override { return vel_terminal_message(text); }
    int ask(const char* text) override { return vel_terminal_ask(text); }

    // A zero or negative period turns the timer off; otherwise the first tick is due one period
    // from now, and loop picks this up at its next wake-up.
    void set_timer(VELTimerRoutine routine, int ms) override {
        std::lock_guard<std::mutex> lock(m_);
        timer_ = ms > 0 ? routine : nullptr;
        timer_ms_ = ms;
        next_tick_ = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms > 0 ? ms : 0);
        cv_.notify_all();
    }

    // Queues the press so the button callback runs on the dialog thread, in the order presses came
    // in, not on the caller's thread.
    void press(int id) override {
        std::lock_guard<std::mutex> lock(m_);
        presses_.push_back(id);
        cv_.notify_all();
    }

    // The terminal face has no window question to answer and nothing to close; it ends when the
    // work does.
    int answer(int, int) override { return 0; }
    void close() override {}
    bool window() const override { return false; }

    // Called by the worker once the work has ended, so loop sees work_ended without waiting out
    // its 50 ms.
    void wake() {
        std::lock_guard<std::mutex> lock(m_);
        cv_.notify_all();
    }

    // The dialog thread's loop: buttons, timer, until the work has ended.
    void loop() {
        using clock = std::chrono::steady_clock;
        // Wakes at least every 50 ms, earlier for a due tick, a press or the end of the work;
        // presses and the tick are taken under m_, then callbacks run without it, so a callback
        // may call press or set_timer without deadlock.
        for (;;) {
            std::vector<int> presses;
            VELTimerRoutine tick = nullptr;
            {
                std::unique_lock<std::mutex> lock(m_);
                auto wake_at = clock::now() + std::chrono::milliseconds(50);
                if (timer_ && next_tick_ < wake_at) wake_at = next_tick_;
                cv_.wait_until(lock, wake_at, [&] { return !presses_.empty() || d_->work_ended.load(); });
                presses.assign(presses_.begin(), presses_.end());
                presses_.clear();
                if (timer_ && clock::now() >= next_tick_) {
                    tick = timer_;
                    // The next tick is counted from now, not from the missed deadline, so a slow
                    // tick delays later ones instead of bunching them.
                    next_tick_ = clock::now() + std::chrono::milliseconds(timer_ms_);
                }
            }
            if (g_interrupt) {
                g_interrupt = 0;
                // Ctrl-C is handled exactly like a click on Cancel, after any presses already
                // queued.
                presses.push_back(VEL_ID_CANCEL);
            }
            for (int id : presses)
                if (d_->button) d_->button(id, d_);
            // Presses are still delivered on the pass that sees the work ended, but a tick due
            // then is dropped.
            if (d_->work_ended.load()) return;
            if (tick) tick(d_);
        }
    }

    // The closing lines: the timing fields as the work left them.
    void finish() {
        // Prints each non-empty timing field on its own labelled line, unless the last percent
        // line already showed the same text.
        std::string lines;
        {
            std::lock_guard<std::mutex> lock(d_->m);
            if (timing_locked() == last_timing_) return; // the last percent line showed them
            for (int id : {VEL_ID_ELAPSED, VEL_ID_REMAINING, VEL_ID_SIZE}) {
                const std::string& text = d_->items[id].text;
                if (!text.empty()) lines += d_->items[id - 200].text + " " + text + "\n";
            }
        }
        std::lock_guard<std::mutex> io(g_io);
        std::fputs(lines.c_str(), stderr);
    }

  private:
    // Caller holds d_->m; joins the non-empty elapsed, remaining and size fields as
    // two-space-separated label and text pieces, empty when none is set.
    std::string timing_locked() {
        std::string s;
        for (int id : {VEL_ID_ELAPSED, VEL_ID_REMAINING, VEL_ID_SIZE}) {
            const std::string& text = d_->items[id].text;
            if (!text.empty()) s += "  " + d_->items[id - 200].text + " " + text;
        }
        return s;
    }

    // The model, living in VELDialogInit's frame and outliving this front.
    VELDIALOG* d_;
    // Guards presses_ and the timer fields; it and d_->m are never held together in this class.
    std::mutex m_;
    std::condition_variable cv_;
    std::deque<int> presses_;
    VELTimerRoutine timer_ = nullptr;
    int timer_ms_ = 0;
    std::chrono::steady_clock::time_point next_tick_;
    // Below any real percent, so the first progress change always prints.
    int last_percent_ = -1;
    std::string last_timing_;
    // Last text printed per value id, touched only under d_->m.
    std::map<int, std::string> printed_;
};

// Installs the SIGINT handler for the run and restores the previous one only after the worker has
// joined, so Ctrl-C means Cancel for the whole work; d->front points at the stack-held front only
// until the closing lines are printed.
int run_terminal(VELDIALOG* d, char* command_line) {
    TerminalFront front(d);
    d->front = &front;
    struct sigaction act {
    }, old{};
    act.sa_handler = on_interrupt;
    sigemptyset(&act.sa_mask);
    // Clears a Ctrl-C left from an earlier run before the handler is installed.
    g_interrupt = 0;
    sigaction(SIGINT, &act, &old);
    std::thread worker([&] {
        vel_dialog_run_work(d, command_line);
        front.wake();
    });
    front.loop();
    worker.join();
    sigaction(SIGINT, &old, nullptr);
    front.finish();
    d->front = nullptr;
    return d->result;
}

// Without a front, before or after a run, changes stay in the model only.
void notify(VELDIALOG* d, int id) {
    if (d->front) d->front->changed(id);
}

} // namespace

// Creates every item the dialog has: later setters given other ids find nothing and do nothing,
// and VELDialogHasItem reports them absent.
void vel_dialog_setup(VELDIALOG* d) {
    static const struct {
        int id;
        const char* text;
    } kItems[] = {
        {VEL_ID_GROUP, " Compression Info: "},
        {VEL_ID_INPUT_LABEL, "Input file:"},
        {VEL_ID_OUTPUT_LABEL, "Output file:"},
        {VEL_ID_PROPERTIES_LABEL, "Properties:"},
        {VEL_ID_SOUND_LABEL, "Sound info:"},
        {VEL_ID_STATUS_LABEL, "Status:"},
        {VEL_ID_ELAPSED_LABEL, "Elapsed:"},
        {VEL_ID_REMAINING_LABEL, "Remaining:"},
        {VEL_ID_SIZE_LABEL, "File size:"},
        {VEL_ID_INPUT, ""},
        {VEL_ID_OUTPUT, ""},
        {VEL_ID_PROPERTIES, ""},
        {VEL_ID_SOUND, ""},
        {VEL_ID_STATUS, ""},
        {VEL_ID_ELAPSED, ""},
        {VEL_ID_REMAINING, ""},
        {VEL_ID_SIZE, ""},
        {VEL_ID_PROGRESS, "Progress2"},
        {VEL_ID_VIEW, "&View..."},
        {VEL_ID_ABOUT, "&About..."},
        {VEL_ID_CANCEL, "&Cancel"},
    };
    for (const auto& item : kItems)
        d->items[item.id].text = item.text;
    d->items[VEL_ID_VIEW].enabled = false;
}

void vel_dialog_run_work(VELDIALOG* d, char* command_line) {
    d->result = d->work ? d->work(command_line, d) : 0;
    // Set after result is stored, on an atomic, so a thread that sees the work ended also sees its
    // result.
    d->work_ended = true;
}

int vel_terminal_message(const char* text) {
    std::lock_guard<std::mutex> io(g_io);
    std::fprintf(stderr, "%s\n", text);
    return 1;
}

// Holds the terminal lock for the whole question, so no progress line breaks into the prompt or
// the answer; with no terminal on stdin it answers no at once and says why.
int vel_terminal_ask(const char* text) {
    std::lock_guard<std::mutex> io(g_io);
    bool tty = isatty(STDIN_FILENO) != 0;
    std::fprintf(stderr, "%s [y/N] ", text);
    if (!tty) {
        std::fprintf(stderr, "n (no terminal to answer on)\n");
        return 0;
    }
    std::fflush(stderr);
    // Wait for a line while no stop is asked for: a cancel (a signal) that comes just before
    // the read would otherwise leave the question waiting for good.
    for (;;) {
        if (StopRequested()) {
            std::fputc('\n', stderr);
            return 0;
        }
        pollfd in{STDIN_FILENO, POLLIN, 0};
        // Polls in 100 ms steps so a stop is seen within about that; an interruption by a signal
        // retries, any other poll error falls through to fgets.
        const int ready = poll(&in, 1, 100);
        if (ready > 0 || (ready < 0 && errno != EINTR)) break;
    }
    char line[64];
    if (!std::fgets(line, sizeof line, stdin)) {
        // No answer (end of input, or a signal that cancels): the next line starts afresh.
        std::fputc('\n', stderr);
        return 0;
    }
    // Only a line beginning with y or Y is yes; an empty line is no.
    return line[0] == 'y' || line[0] == 'Y' ? 1 : 0;
}

// The window face runs unless the terminal is asked for or no display is reachable; the model
// stays in this frame for the whole run and g_current points at it only meanwhile.
int VELDialogInit(void*, int option, const char* command_line, int, int, VELWorkRoutine work,
                  VELButtonRoutine button) {
    VELDIALOG d;
    d.work = work;
    d.button = button;
    vel_dialog_setup(&d);
    // The work routine may edit its copy in place; leave room beyond the text.
    size_t len = command_line ? std::strlen(command_line) : 0;
    // A 20-character command line gets a 1044-byte zeroed buffer, so it stays terminated after
    // edits that grow it by up to 1023 characters.
    std::vector<char> copy(len + 1024, 0);
    if (len) std::memcpy(copy.data(), command_line, len);
    bool window = option != VEL_DIALOG_TERMINAL && vel_display_reachable();
    g_current = &d;
    int result = window ? vel_run_window(&d, copy.data()) : run_terminal(&d, copy.data());
    g_current = nullptr;
    return result;
}

int VELDialogMessage(const char* text, VELDIALOG* owner) {
    VELDIALOG* d = pick(owner);
    return d && d->front ? d->front->message(text) : vel_terminal_message(text);
}

int VELDialogAsk(const char* text, VELDIALOG* owner) {
    VELDIALOG* d = pick(owner);
    return d && d->front ? d->front->ask(text) : vel_terminal_ask(text);
}

// Returns 0 and sets nothing when no dialog is running or its front is not yet in place.
int VELDialogSetTimer(VELTimerRoutine routine, int ms) {
    VELDIALOG* d = g_current.load();
    if (!d || !d->front) return 0;
    d->front->set_timer(routine, ms);
    return 1;
}

// Unknown ids are ignored rather than created, and null clears the text; the front is told after
// the lock is released, since changed takes d->m itself.
void VELDialogSetText(VELDIALOG* d, int id, const char* text) {
    if (!d) return;
    {
        std::lock_guard<std::mutex> lock(d->m);
        auto it = d->items.find(id);
        if (it == d->items.end()) return;
        it->second.text = text ? text : "";
    }
    notify(d, id);
}

// Returns the full length even when out is smaller: with size 8 and an 11-character text, out gets
// its first 7 characters and 11 comes back; size 0 writes nothing.
int VELDialogGetText(VELDIALOG* d, int id, char* out, int size) {
    std::string text;
    if (d) {
        std::lock_guard<std::mutex> lock(d->m);
        auto it = d->items.find(id);
        if (it != d->items.end()) text = it->second.text;
    }
    if (size > 0) std::snprintf(out, static_cast<size_t>(size), "%s", text.c_str());
    return static_cast<int>(text.size());
}

void VELDialogSetCaption(VELDIALOG* d, const char* text) {
    if (!d) return;
    {
        std::lock_guard<std::mutex> lock(d->m);
        d->caption = text ? text : "";
    }
    // Id 0 stands for the caption; the terminal face prints nothing for it.
    notify(d, 0);
}

int VELDialogGetCaption(VELDIALOG* d, char* out, int size) {
    std::string text;
    if (d) {
        std::lock_guard<std::mutex> lock(d->m);
        text = d->caption;
    }
    if (size > 0) std::snprintf(out, static_cast<size_t>(size), "%s", text.c_str());
    return static_cast<int>(text.size());
}

void VELDialogEnable(VELDIALOG* d, int id, int enable) {
    if (!d) return;
    {
        std::lock_guard<std::mutex> lock(d->m);
        auto it = d->items.find(id);
        if (it == d->items.end()) return;
        it->second.enabled = enable != 0;
    }
    notify(d, id);
}

int VELDialogIsEnabled(VELDIALOG* d, int id) {
    if (!d) return 0;
    std::lock_guard<std::mutex> lock(d->m);
    auto it = d->items.find(id);
    return it != d->items.end() && it->second.enabled ? 1 : 0;
}

int VELDialogHasItem(VELDIALOG* d, int id) {
    if (!d) return 0;
    std::lock_guard<std::mutex> lock(d->m);
    return d->items.count(id) ? 1 : 0;
}

// A high below low is raised to low, and the position is clamped into the new range: at 80 with
// 0..100 changed to 0..50, it becomes 50.
void VELDialogSetProgressRange(VELDIALOG* d, int low, int high) {
    if (!d) return;
    {
        std::lock_guard<std::mutex> lock(d->m);
        d->low = low;
        d->high = high > low ? high : low;
        d->pos = d->pos < d->low ? d->low : d->pos > d->high ? d->high : d->pos;
    }
    notify(d, VEL_ID_PROGRESS);
}

// Positions outside the range are clamped: with 0..100, 150 becomes 100 and -5 becomes 0.
void VELDialogSetProgress(VELDIALOG* d, int pos) {
    if (!d) return;
    {
        std::lock_guard<std::mutex> lock(d->m);
        d->pos = pos < d->low ? d->low : pos > d->high ? d->high : pos;
    }
    notify(d, VEL_ID_PROGRESS);
}

int VELDialogGetProgress(VELDIALOG* d) {
    if (!d) return 0;
    std::lock_guard<std::mutex> lock(d->m);
    return d->pos;
}

// These act only while a front exists, that is during a run; otherwise they do nothing.
void VELDialogClose(VELDIALOG* d) {
    if (d && d->front) d->front->close();
}

void VELDialogPressButton(VELDIALOG* d, int id) {
    if (d && d->front) d->front->press(id);
}

int VELDialogAnswer(VELDIALOG* d, int answer, int wait_ms) {
    return d && d->front ? d->front->answer(answer, wait_ms) : 0;
}

VELDIALOG* VELDialogCurrent(void) {
    return g_current.load();
}

int VELDialogHasWindow(VELDIALOG* d) {
    return d && d->front && d->front->window() ? 1 : 0;
}
