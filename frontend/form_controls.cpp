// Building the form: every control at its place and size in the client
// area (526 x 339 pixels below the menu bar), its caption and its hint, and
// the menu bar.
#include <QAction>
#include <QActionGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QGuiApplication>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QShortcut>

#include "frontend/form_main.h"

namespace {

// The fixed client size holds every control: Bevel3 spans the full 526-pixel width, and Button2
// ends at 448 + 75 = 523 across and 312 + 25 = 337 down.
constexpr int kClientWidth = 526;
constexpr int kClientHeight = 339;

// A bevel: a lowered frame around its rectangle, or a lowered line along its
// top edge (a dark line with a light one under it).
class Bevel : public QWidget {
  public:
    // Box frames the whole rectangle. TopLine paints only the two lines at its top, so the rest of
    // the 9-pixel height given below stays unpainted.
    enum Shape { Box, TopLine };
    Bevel(Shape shape, QWidget* parent) : QWidget(parent), shape_(shape) {
        // Mouse events pass through to whatever lies beneath, so a bevel laid over other controls
        // never takes their clicks.
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        const QColor dark = palette().color(QPalette::Dark);
        const QColor light = palette().color(QPalette::Light);
        // r and b are the last pixel column and row; for the 113 x 289 Bevel1 they are 112 and
        // 288.
        const int r = width() - 1, b = height() - 1;
        if (shape_ == TopLine) {
            p.setPen(dark);
            p.drawLine(0, 0, r, 0);
            p.setPen(light);
            p.drawLine(0, 1, r, 1);
            return;
        }
        // A dark top and left edge with a light bottom and right edge makes the frame look sunk
        // into the form.
        p.setPen(dark);
        p.drawLine(0, 0, r, 0);
        p.drawLine(0, 0, 0, b);
        p.setPen(light);
        p.drawLine(0, b, r, b);
        p.drawLine(r, 0, r, b);
    }

  private:
    Shape shape_;
};

// Sets the object name and the geometry in the parent's coordinates, and returns the same typed
// pointer so each call can be assigned straight to a member of that type.
template <class W> W* place(W* widget, const char* name, int left, int top, int width, int height) {
    widget->setObjectName(QString::fromLatin1(name));
    widget->setGeometry(left, top, width, height);
    return widget;
}

QLabel* label(QWidget* client, const char* name, const char* caption, int left, int top, int width,
              int height) {
    auto* l = place(new QLabel(QString::fromUtf8(caption), client), name, left, top, width, height);
    // Vertical centring lines the caption up with the 21-pixel control beside it, since both share
    // the same top and height.
    l->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    return l;
}

// A bold heading sized to its caption.
QLabel* heading(QWidget* client, const char* name, const char* caption, int left, int top) {
    auto* l = new QLabel(QString::fromUtf8(caption), client);
    l->setObjectName(QString::fromLatin1(name));
    QFont f = l->font();
    // The bold font is set before adjustSize, so the label's size is measured for the bold text;
    // move sets only its place.
    f.setBold(true);
    l->setFont(f);
    l->move(left, top);
    l->adjustSize();
    return l;
}

QLineEdit* edit(QWidget* client, const char* name, int left, int top, int width, int height) {
    return place(new QLineEdit(client), name, left, top, width, height);
}

// "&&" in a caption shows one ampersand.
QCheckBox* check(QWidget* client, const char* name, const char* caption, const char* hint, int left, int top,
                 int width, int height) {
    auto* c = place(new QCheckBox(QString::fromUtf8(caption), client), name, left, top, width, height);
    c->setToolTip(QString::fromUtf8(hint));
    return c;
}

// Gives a caption and its control the same hint; b may be null, as for Label8, where only the
// caption carries it.
void hint(QWidget* a, QWidget* b, const char* text) {
    a->setToolTip(QString::fromUtf8(text));
    if (b) b->setToolTip(QString::fromUtf8(text));
}

} // namespace

void TFrmMain::build_controls(QWidget* client) {
    // The fixed size keeps the client area at the size the coordinates below were worked out for.
    client->setFixedSize(kClientWidth, kClientHeight);
    // The places and sizes are laid out for a small dialog font of 11 pixels
    // with Arial's metrics (Liberation Sans has the same widths).
    QFont small = client->font();
    // Families are tried in order, so the font falls back to the current family when neither named
    // font is installed.
    small.setFamilies({QStringLiteral("Liberation Sans"), QStringLiteral("Arial"), small.family()});
    // A pixel size, rather than a point size, keeps the text at 11 pixels whatever the screen's
    // resolution, so the fixed places hold.
    small.setPixelSize(11);
    client->setFont(small);

    // Image1 and Bevel1 share the rectangle 8, 8, 113 x 289, so the frame encloses the picture
    // exactly.
    Image1 = place(new QLabel(client), "Image1", 8, 8, 113, 289);
    Image1->setScaledContents(true);
    // The picture is read from the Qt resources, which the constructor registers before it calls
    // this method.
    Image1->setPixmap(QPixmap(QStringLiteral(":/frontend/image1.png")));
    Bevel1 = place(new Bevel(Bevel::Box, client), "Bevel1", 8, 8, 113, 289);
    // Draws a lowered line across the whole top of the client area, just under the menu bar.
    Bevel3 = place(new Bevel(Bevel::TopLine, client), "Bevel3", 0, 0, 526, 9);
    // The line at y 304 separates the settings from the buttons that start at y 312.
    Bevel2 = place(new Bevel(Bevel::TopLine, client), "Bevel2", 8, 304, 513, 9);

    Label2 = heading(client, "Label2", "Viewer", 128, 16);
    Label5 = label(client, "Label5", "Model Scaler", 128, 32, 65, 21);
    VXLScale = edit(client, "VXLScale", 224, 32, 65, 21);
    hint(Label5, VXLScale,
         "This affects the size of the model in the viewer. It does not affect the vxl at all.");
    Use_Skybox = check(client, "Use_Skybox", "Use Skybox", "When off a generated sky texture is used.", 352,
                       32, 81, 17);
    EnableViewer = check(client, "EnableViewer", "Enable Viewer",
                         "Enables brickcast's built in Voxel viewer.", 352, 48, 97, 17);

    Label7 = heading(client, "Label7", "Voxel", 128, 72);
    Label4 = label(client, "Label4", "Voxel Resolution", 128, 88, 81, 21);
    VXLSize = edit(client, "VXLSize", 224, 88, 65, 21);
    hint(Label4, VXLSize, "This determines the number of voxel dots along the longest axis of the voxel.");
    high_quality_voxelization = check(client, "high_quality_voxelization", "High Quality Voxelization",
                                      "This activates super-sampling which gives better quality. However it "
                                      "requires a lot of RAM and is very "
                                      "slow, it can also de-purify team colors.",
                                      352, 88, 153, 17);
    Label6 = label(client, "Label6", "Voxel Dot Distance", 128, 112, 97, 21);
    Voxel_Dot_Distance = edit(client, "Voxel_Dot_Distance", 224, 112, 65, 21);
    hint(Label6, Voxel_Dot_Distance,
         "This controls the distance between voxel dots. This was hardcoded to 0.7 in previous versions. "
         "Larger "
         "numbers can cause gaps to appear.");
    Label8 = label(client, "Label8", "Super Sampling Lvl", 352, 112, 97, 21);
    hint(Label8, nullptr,
         "Raising this number should increase the quality of the vxl but will cost much more time. However "
         "it does "
         "not affect the amount of RAM required.");
    voxel_supersampling_level = place(new QComboBox(client), "voxel_supersampling_level", 456, 112, 41, 21);
    // Item i shows level i + 1, so level 3 is index 2; FormCreate and SaveINI convert between the
    // two by adding or subtracting one.
    for (int level = 1; level <= 10; ++level)
        voxel_supersampling_level->addItem(QString::number(level));
    Label3 = label(client, "Label3", "Normals Palette", 128, 136, 81, 21);
    Normals_Format = place(new QComboBox(client), "Normals_Format", 224, 136, 65, 21);
    // Index 0 is TS and index 1 is RA2; the settings file stores them as 2 and 4.
    Normals_Format->addItems({QStringLiteral("TS"), QStringLiteral("RA2")});
    hint(Label3, Normals_Format,
         "TS has lower quality lighting than RA2 but both modes can be used in both games");

    Label1 = heading(client, "Label1", "Options", 128, 168);
    FlipX =
        check(client, "FlipX", "Flip X", "Change this if the model is facing backwards.", 128, 184, 97, 17);
    FlipY =
        check(client, "FlipY", "Flip Y", "Change this if the normals are all inverted.", 128, 200, 97, 17);
    FlipZ = check(client, "FlipZ", "Flip Z", "Change this is the model is upside-down.", 128, 216, 97, 17);
    SwapXY = check(client, "SwapXY", "Swap X && Y", "Change this if the model is facing sideways.", 352, 184,
                   97, 17);
    SwapYZ = check(client, "SwapYZ", "Swap Y && Z", "Change this if the model is lying on its side.", 352,
                   200, 97, 17);
    SwapZX = check(client, "SwapZX", "Swap Z && X", "Change this if model is facing up or down.", 352, 216,
                   97, 17);
    EstimateOrigin =
        check(client, "EstimateOrigin", "Estimate Origin",
              "This will put the center of the model in the middle of the model's xyz extremities. "
              "This is recommended for viewing models that are far away enough from the origin of the "
              "world that the viewer's camera is not looking at them at all.",
              128, 248, 97, 17);
    UseMaterials =
        check(client, "UseMaterials", "Use Materials",
              "Deactivate this if you want the model to be the same default colour.", 352, 248, 97, 17);
    usgn = check(client, "usgn", "Use Smoothing Groups",
                 "Smoothing groups are used to create sharp edges where smoothing stops.", 128, 264, 169, 17);
    UseTextures = check(client, "UseTextures", "Use Textures",
                        "Try deactivating if model looks full of static.", 352, 264, 97, 17);
    JDV = check(
        client, "JDV", "Join Duplicate Vertices",
        "This will join vertices smoothing-wise when they are in the same exact position as other vertices. "
        "This is designed to stop texture seams causing smoothing seams",
        128, 280, 153, 17);

    // The ampersands make Alt+C press Compile and Alt+X press Exit.
    Button1 = place(new QPushButton(QStringLiteral("&Compile"), client), "Button1", 376, 312, 73, 25);
    Button2 = place(new QPushButton(QStringLiteral("E&xit"), client), "Button2", 448, 312, 75, 25);

    // The picture lies under its frame and every other control.
    Image1->lower();

    // The handler takes no argument, so toggled's bool is dropped and the handler reads the box's
    // state itself.
    connect(high_quality_voxelization, &QCheckBox::toggled, this, &TFrmMain::high_quality_voxelizationClick);
    connect(Button1, &QPushButton::clicked, this, &TFrmMain::Button1Click);
    connect(Button2, &QPushButton::clicked, this, &TFrmMain::Button2Click);
    // Return presses the focused button, as in a Windows dialog (Qt does so
    // by itself only inside a QDialog); Space does anyway.
    Button1->setAutoDefault(true);
    Button2->setAutoDefault(true);
}

void TFrmMain::build_menu() {
    // menuBar() creates the bar on its first call, and the window owns it.
    QMenuBar* MainMenu1 = menuBar();
    MainMenu1->setObjectName(QStringLiteral("MainMenu1"));
    // Adds an item with its object name and connects its triggered signal to a member handler; the
    // signal's bool is dropped.
    auto item = [this](QMenu* menu, const char* name, const char* caption, void (TFrmMain::*handler)()) {
        QAction* a = menu->addAction(QString::fromUtf8(caption));
        a->setObjectName(QString::fromLatin1(name));
        connect(a, &QAction::triggered, this, handler);
        return a;
    };

    // Every menu and item has an accelerator (Alt+F, L opens "Load 3DS"), and
    // F10 opens the menu bar as on Windows, so the form works without a
    // mouse. P is left free in the Viewer menu for a preview item.
    auto* f10 = new QShortcut(QKeySequence(Qt::Key_F10), this);
    // File1 is read only when F10 is pressed, by which time the File menu below has been created.
    connect(f10, &QShortcut::activated, this, [this, MainMenu1] {
        MainMenu1->setFocus(Qt::MenuBarFocusReason);
        MainMenu1->setActiveAction(File1->menuAction());
    });

    File1 = MainMenu1->addMenu(QStringLiteral("&File"));
    File1->setObjectName(QStringLiteral("File1"));
    Load1 = item(File1, "Load1", "&Load 3DS", &TFrmMain::Load1Click);
    File1->addSeparator();
    Exit1 = item(File1, "Exit1", "E&xit", &TFrmMain::Exit1Click);

    Viewer1 = MainMenu1->addMenu(QStringLiteral("&Viewer"));
    Viewer1->setObjectName(QStringLiteral("Viewer1"));
    RunViewer1 = item(Viewer1, "RunViewer1", "&Run Viewer", &TFrmMain::RunViewer1Click);
    Viewer1->addSeparator();
    SetSkyboxTexture1 =
        item(Viewer1, "SetSkyboxTexture1", "Set &Skybox Texture", &TFrmMain::SetSkyboxTexture1Click);
    Viewer1->addSeparator();
    Resolution1 = Viewer1->addMenu(QStringLiteral("R&esolution"));
    Resolution1->setObjectName(QStringLiteral("Resolution1"));
    // Radio-style items; none is checked while `resolution` is outside 0 to 4.
    auto* group = new QActionGroup(Resolution1);
    // ExclusiveOptional lets a click clear the checked item, but every handler calls
    // set_resolution, whose SetRes checks that item again, so one stays checked after a click.
    group->setExclusionPolicy(QActionGroup::ExclusionPolicy::ExclusiveOptional);
    // The three arrays and the handlers run in parallel, and position i is resolution value i, the
    // same order SetRes uses.
    QAction** items[] = {&N640x4801, &N800x6001, &N124x7681, &N1280x9601, &N1600x12001};
    const char* names[] = {"N640x4801", "N800x6001", "N124x7681", "N1280x9601", "N1600x12001"};
    // Each caption has a different accelerator, 6, 8, 1, 2 and 0, so each size can be picked with
    // one key.
    const char* captions[] = {"&640x480", "&800x600", "&1024x768", "1&280x960", "16&00x1200"};
    void (TFrmMain::*handlers[])() = {&TFrmMain::N640x4801Click, &TFrmMain::N800x6001Click,
                                      &TFrmMain::N124x7681Click, &TFrmMain::N1280x9601Click,
                                      &TFrmMain::N1600x12001Click};
    for (int i = 0; i < 5; ++i) {
        *items[i] = item(Resolution1, names[i], captions[i], handlers[i]);
        (*items[i])->setCheckable(true);
        group->addAction(*items[i]);
    }
}

void TFrmMain::place_on_screen() {
    setWindowTitle(QStringLiteral("Brickcast Front End"));
    // Fixed single border with the system menu and the minimise box only.
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
    // A fixed size constraint pins the window to its size hint, which is the fixed client area
    // plus the menu bar, so the window cannot be resized.
    layout()->setSizeConstraint(QLayout::SetFixedSize);
    // The final size is needed before centring, because rect() below must hold the window's real
    // extent.
    adjustSize();
    // With no screen at all the window keeps its place. As an example, on a 1920 x 1040 area whose
    // centre is (959, 519), a window 526 wide has a centre x of 262, so its left edge goes to 697.
    if (QScreen* s = screen() ? screen() : QGuiApplication::primaryScreen())
        move(s->availableGeometry().center() - rect().center());
}
