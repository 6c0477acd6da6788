// The progress dialog's window face: a Qt dialog laid out as the "VELDIALOG" resource.
// Built as a module of its own (libquaver_dialog.so) that the program loads only when a
// window is to be shown, so that the terminal mode never loads Qt (dialog_window.cpp).
// Positions are in dialog units, converted like the Windows dialog manager does: one
// horizontal unit is a quarter of the font's average character width, one vertical unit
// an eighth of its height.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <thread>

#include "compressor/velutil/dialog_internal.h"
#include "compressor/velutil/window/dialog_module.h"


#include <QApplication>
#include <QCloseEvent>
#include <QDialog>
#include <QFontMetrics>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QThread>
#include <QTimer>

namespace {

struct Control {
    int id;
    enum Kind { Group, Label, Field, Progress, Button } kind;
    int x, y, w, h;
};

// The resource's controls, in dialog units.
constexpr Control kControls[] = {
    {VEL_ID_GROUP, Control::Group, 8, 6, 193, 162},
    {VEL_ID_INPUT_LABEL, Control::Label, 20, 20, 37, 8},
    {VEL_ID_INPUT, Control::Field, 61, 17, 130, 14},
    {VEL_ID_OUTPUT_LABEL, Control::Label, 20, 36, 37, 8},
    {VEL_ID_OUTPUT, Control::Field, 61, 33, 130, 14},
    {VEL_ID_PROPERTIES_LABEL, Control::Label, 20, 52, 37, 8},
    {VEL_ID_PROPERTIES, Control::Field, 61, 49, 130, 14},
    {VEL_ID_SOUND_LABEL, Control::Label, 20, 68, 37, 8},
    {VEL_ID_SOUND, Control::Field, 61, 65, 130, 14},
    {VEL_ID_STATUS_LABEL, Control::Label, 20, 84, 37, 8},
    {VEL_ID_STATUS, Control::Field, 61, 81, 130, 14},
    {VEL_ID_ELAPSED_LABEL, Control::Label, 20, 102, 37, 8},
    {VEL_ID_ELAPSED, Control::Field, 61, 98, 130, 14},
    {VEL_ID_REMAINING_LABEL, Control::Label, 20, 118, 37, 8},
    {VEL_ID_REMAINING, Control::Field, 61, 114, 130, 14},
    {VEL_ID_SIZE_LABEL, Control::Label, 20, 134, 37, 8},
    {VEL_ID_SIZE, Control::Field, 61, 130, 130, 14},
    {VEL_ID_PROGRESS, Control::Progress, 19, 149, 172, 13},
    {VEL_ID_VIEW, Control::Button, 8, 173, 61, 17},
    {VEL_ID_ABOUT, Control::Button, 74, 173, 61, 17},
    {VEL_ID_CANCEL, Control::Button, 140, 173, 61, 17},
};

class VelWindow : public QDialog {
  public:
    explicit VelWindow(VELDIALOG* d) : d_(d) {
        setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                       Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
        QFont font(QStringLiteral("MS Sans Serif"), 8);
        font.setStyleHint(QFont::SansSerif);
        setFont(font);
        QFontMetrics fm(font);
        // Average width as the dialog manager measures it: the alphabet in both cases / 52.
        int avg =
            (fm.horizontalAdvance(QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz")) /
                 26 +
             1) /
            2;
        int height = fm.height();
        auto map = [&](int x, int y, int w, int h) {
            return QRect((x * avg + 2) / 4, (y * height + 4) / 8, (w * avg + 2) / 4, (h * height + 4) / 8);
        };
        QRect frame = map(100, 100, 208, 195);
        move(frame.topLeft());
        setFixedSize(frame.size());
        for (const Control& c : kControls) {
            QWidget* w = nullptr;
            switch (c.kind) {
            case Control::Group:
                w = new QGroupBox(this);
                break;
            case Control::Label:
                w = new QLabel(this);
                break;
            case Control::Field: {
                auto* e = new QLineEdit(this);
                e->setReadOnly(true);
                w = e;
                break;
            }
            case Control::Progress: {
                auto* p = new QProgressBar(this);
                p->setTextVisible(false);
                w = p;
                break;
            }
            case Control::Button: {
                auto* b = new QPushButton(this);
                b->setAutoDefault(false);
                if (c.id == VEL_ID_CANCEL) b->setDefault(true);
                connect(b, &QPushButton::clicked, this, [this, id = c.id] { handle_button(id); });
                w = b;
                break;
            }
            }
            w->setGeometry(map(c.x, c.y, c.w, c.h));
            widgets_[c.id] = w;
        }
        for (const Control& c : kControls)
            refresh(c.id);
        refresh(0);
        widgets_[VEL_ID_CANCEL]->setFocus(); // the default button, as the resource has it
        connect(&timer_, &QTimer::timeout, this, [this] {
            if (routine_) routine_(d_);
        });
    }

    // Brings a control (0: the caption) in line with the model. Dialog thread only.
    void refresh(int id) {
        std::string text;
        bool enabled = true;
        int low = 0, high = 100, pos = 0;
        {
            std::lock_guard<std::mutex> lock(d_->m);
            if (id == 0) {
                text = d_->caption;
            } else {
                auto it = d_->items.find(id);
                if (it == d_->items.end()) return;
                text = it->second.text;
                enabled = it->second.enabled;
            }
            low = d_->low;
            high = d_->high;
            pos = d_->pos;
        }
        QString q = QString::fromUtf8(text.c_str());
        if (id == 0) {
            setWindowTitle(q);
            return;
        }
        QWidget* w = widgets_.count(id) ? widgets_[id] : nullptr;
        if (!w) return;
        w->setEnabled(enabled);
        if (auto* g = qobject_cast<QGroupBox*>(w))
            g->setTitle(q);
        else if (auto* l = qobject_cast<QLabel*>(w))
            l->setText(q);
        else if (auto* e = qobject_cast<QLineEdit*>(w)) {
            if (e->text() != q) {
                e->setText(q);
                e->setCursorPosition(0);
            }
        } else if (auto* b = qobject_cast<QPushButton*>(w))
            b->setText(q);
        else if (auto* p = qobject_cast<QProgressBar*>(w)) {
            p->setRange(low, high);
            p->setValue(pos);
        }
    }

    void handle_button(int id) {
        // A question raised by the button routine runs a nested loop; a second click meanwhile
        // would re-enter the routine.
        if (in_button_) return;
        in_button_ = true;
        int keep = d_->button ? d_->button(id, d_) : 0;
        in_button_ = false;
        if (keep == 0) finish();
    }

    void finish() {
        timer_.stop();
        QDialog::done(0);
    }

    int show_box(const char* text, bool question) {
        QMessageBox box(question ? QMessageBox::Question : QMessageBox::Information,
                        QStringLiteral("Quaver Compressor"), QString::fromUtf8(text),
                        question ? (QMessageBox::Yes | QMessageBox::No) : QMessageBox::Ok, this);
        // File names end up in these texts: never let one read as markup.
        box.setTextFormat(Qt::PlainText);
        // Texts laid out in columns (the usage) keep their lines: the box would otherwise wrap
        // at about 500 pixels. Lines wider than most of the screen still wrap.
        if (auto* label = box.findChild<QLabel*>(QStringLiteral("qt_msgbox_label"))) {
            QFontMetrics fm(label->font());
            int widest = 0;
            for (const QString& line : QString::fromUtf8(text).split(QLatin1Char('\n')))
                widest = std::max(widest, fm.horizontalAdvance(line));
            int room = screen() ? screen()->availableGeometry().width() * 3 / 4 : 800;
            label->setMinimumWidth(std::min(widest + fm.averageCharWidth(), room));
        }
        QMessageBox* outer = box_;
        box_ = &box;
        int r = box.exec();
        box_ = outer;
        return question ? (r == QMessageBox::Yes ? 1 : 0) : 1;
    }

    // Answers the open box, if any. Dialog thread only.
    bool answer_box(int yes) {
        if (!box_) return false;
        box_->done(box_->standardButtons() & QMessageBox::Yes ? (yes ? QMessageBox::Yes : QMessageBox::No)
                                                              : QMessageBox::Ok);
        return true;
    }

    void set_timer(VELTimerRoutine routine, int ms) {
        timer_.stop();
        routine_ = ms > 0 ? routine : nullptr;
        if (routine_) timer_.start(ms);
    }

  protected:
    // Closing by the frame or Escape goes through the Cancel button's routine.
    void closeEvent(QCloseEvent* e) override {
        e->ignore();
        handle_button(VEL_ID_CANCEL);
    }
    void reject() override { handle_button(VEL_ID_CANCEL); }

  private:
    VELDIALOG* d_;
    std::map<int, QWidget*> widgets_;
    QTimer timer_;
    VELTimerRoutine routine_ = nullptr;
    QMessageBox* box_ = nullptr;
    bool in_button_ = false;
};

bool on_gui_thread() {
    return QThread::currentThread() == qApp->thread();
}

class WindowFront : public DialogFront {
  public:
    explicit WindowFront(VelWindow* w) : w_(w) {}

    void changed(int id) override {
        QMetaObject::invokeMethod(
            w_, [w = w_, id] { w->refresh(id); }, Qt::QueuedConnection);
    }
    int message(const char* text) override {
        return run([&] { return w_->show_box(text, false); });
    }
    int ask(const char* text) override {
        return run([&] { return w_->show_box(text, true); });
    }
    void set_timer(VELTimerRoutine routine, int ms) override {
        QMetaObject::invokeMethod(
            w_, [w = w_, routine, ms] { w->set_timer(routine, ms); }, Qt::QueuedConnection);
    }
    void press(int id) override {
        QMetaObject::invokeMethod(
            w_, [w = w_, id] { w->handle_button(id); }, Qt::QueuedConnection);
    }
    int answer(int yes, int wait_ms) override {
        if (on_gui_thread()) return w_->answer_box(yes) ? 1 : 0;
        auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(wait_ms);
        for (;;) {
            bool done = false;
            QMetaObject::invokeMethod(
                w_, [&] { done = w_->answer_box(yes); }, Qt::BlockingQueuedConnection);
            if (done) return 1;
            if (std::chrono::steady_clock::now() >= until) return 0;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    void close() override {
        QMetaObject::invokeMethod(
            w_, [w = w_] { w->finish(); }, Qt::QueuedConnection);
    }
    bool window() const override { return true; }

  private:
    // Runs on the dialog's thread; a caller on another thread waits for it.
    template <class F> int run(F f) {
        if (on_gui_thread()) return f();
        int r = 0;
        QMetaObject::invokeMethod(
            w_, [&] { r = f(); }, Qt::BlockingQueuedConnection);
        return r;
    }
    VelWindow* w_;
};

int g_argc = 1;
char g_arg0[] = "quaver";
char* g_argv[] = {g_arg0, nullptr};

} // namespace

bool quaver_window_reachable() {
    if (QApplication::instance()) return true;
    const char* qpa = std::getenv("QT_QPA_PLATFORM");
    bool maybe = (qpa && *qpa) || std::getenv("DISPLAY") || std::getenv("WAYLAND_DISPLAY");
    if (!maybe) return false;
    // A platform plugin that cannot start ends the process, so try it in a child first.
    pid_t pid = fork();
    if (pid < 0) return false;
    if (pid == 0) {
        int null = open("/dev/null", O_WRONLY);
        if (null >= 0) dup2(null, STDERR_FILENO);
        QApplication probe(g_argc, g_argv);
        _exit(0);
    }
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

int quaver_window_run(VELDIALOG* d, char* command_line, void (*run_work)(VELDIALOG*, char*)) {
    std::unique_ptr<QApplication> own;
    if (!QApplication::instance()) own = std::make_unique<QApplication>(g_argc, g_argv);
    int result;
    {
        VelWindow window(d);
        WindowFront front(&window);
        d->front = &front;
        window.show();
        std::thread worker([&] { run_work(d, command_line); });
        window.exec();
        // The dialog may be closed by the caller's choice before the work is over: wait for it,
        // still serving the messages it raises.
        while (!d->work_ended.load()) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        worker.join();
        QCoreApplication::processEvents();
        d->front = nullptr;
        result = d->result;
    }
    return result;
}

