// The real form shown on the offscreen platform: its client area, the places
// of a few controls, its border, captions, hints and menus.
#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QtTest>

#include "form_fixture.h"

class FormSmokeTest : public QObject {
    Q_OBJECT

  private slots:
    void showsTheForm() {
        TempDir dir;
        ScriptedPrompts prompts;
        RecordingStarter starter;
        TFrmMain form(dir.path, prompts, starter);
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));

        QCOMPARE(form.windowTitle(), QString("Brickcast Front End"));
        QCOMPARE(form.centralWidget()->size(), QSize(526, 339));
        QCOMPARE(form.minimumSize(), form.maximumSize()); // fixed border
        QVERIFY(!(form.windowFlags() & Qt::WindowMaximizeButtonHint));
        QVERIFY(form.windowFlags() & Qt::WindowMinimizeButtonHint);

        const std::pair<QWidget*, QRect> places[] = {
            {form.Image1, {8, 8, 113, 289}},    {form.Bevel2, {8, 304, 513, 9}},
            {form.VXLSize, {224, 88, 65, 21}},  {form.voxel_supersampling_level, {456, 112, 41, 21}},
            {form.usgn, {128, 264, 169, 17}},   {form.Button1, {376, 312, 73, 25}},
            {form.Button2, {448, 312, 75, 25}},
        };
        for (const auto& [widget, rect] : places) {
            QCOMPARE(widget->geometry(), rect);
            QVERIFY(widget->isVisible());
        }
        QVERIFY(!form.Image1->pixmap().isNull());
        QCOMPARE(form.Label7->pos(), QPoint(128, 72));
        QVERIFY(form.Label7->font().bold());

        QCOMPARE(form.SwapXY->text(), QString("Swap X && Y")); // shows one ampersand
        QCOMPARE(form.Button1->text(), QString("Compile"));
        QCOMPARE(form.VXLSize->toolTip(), form.Label4->toolTip());
        QCOMPARE(form.VXLSize->toolTipDuration(), 60000);
        QCOMPARE(form.FlipZ->toolTip(), QString("Change this is the model is upside-down."));

        QStringList menu;
        for (QAction* a : form.Viewer1->actions())
            menu << (a->isSeparator() ? QString("-") : a->text());
        QCOMPARE(menu, QStringList({"Run Viewer", "-", "Set Skybox Texture", "-", "Resolution", "-", "Preview VXL..."}));
        menu.clear();
        for (QAction* a : form.Resolution1->actions())
            menu << a->text();
        QCOMPARE(menu, QStringList({"640x480", "800x600", "1024x768", "1280x960", "1600x1200"}));
        QCOMPARE(form.File1->actions().size(), 3);
    }
};

QTEST_MAIN(FormSmokeTest)
#include "form_smoke_test.moc"
