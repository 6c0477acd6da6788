// The real form shown on the offscreen platform: its client area, the places
// of a few controls, its border, captions, hints and menus.
#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QtTest>

#include "form_fixture.h"

// Each check builds a form over an empty temporary folder, with prompts and a converter starter
// the test supplies, so no real dialog opens and no converter runs.
class FormSmokeTest : public QObject {
    Q_OBJECT

  private slots:
    void showsTheForm() {
        TempDir dir;
        ScriptedPrompts prompts;
        RecordingStarter starter;
        TFrmMain form(dir.path, prompts, starter);
        form.show();
        // Geometry and visibility are only final once the window is exposed.
        QVERIFY(QTest::qWaitForWindowExposed(&form));

        QCOMPARE(form.windowTitle(), QString("Brickcast Front End"));
        QCOMPARE(form.centralWidget()->size(), QSize(526, 339));
        // Equal minimum and maximum sizes mean the window cannot be resized.
        QCOMPARE(form.minimumSize(), form.maximumSize()); // fixed border
        QVERIFY(!(form.windowFlags() & Qt::WindowMaximizeButtonHint));
        QVERIFY(form.windowFlags() & Qt::WindowMinimizeButtonHint);

        // Each control is paired with its expected x, y, width and height in the client area.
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

        // "&&" in a label stands for one literal ampersand, not a mnemonic.
        QCOMPARE(form.SwapXY->text(), QString("Swap X && Y")); // shows one ampersand
        QCOMPARE(form.Button1->text(), QString("&Compile"));
        // The edit shares its label's hint, so hovering over either shows the same text.
        QCOMPARE(form.VXLSize->toolTip(), form.Label4->toolTip());
        // The hint stays up for 60000 ms, that is one minute.
        QCOMPARE(form.VXLSize->toolTipDuration(), 60000);
        QCOMPARE(form.FlipZ->toolTip(), QString("Change this is the model is upside-down."));

        QStringList menu;
        // Separators are recorded as "-", so their positions are checked along with the item
        // texts.
        for (QAction* a : form.Viewer1->actions())
            menu << (a->isSeparator() ? QString("-") : a->text());
        QCOMPARE(menu, QStringList({"&Run Viewer", "-", "Set &Skybox Texture", "-", "R&esolution", "-", "&Preview VXL..."}));
        menu.clear();
        for (QAction* a : form.Resolution1->actions())
            menu << a->text();
        QCOMPARE(menu, QStringList({"&640x480", "&800x600", "&1024x768", "1&280x960", "16&00x1200"}));
        QCOMPARE(form.File1->actions().size(), 3);
    }

    // Without a mouse: every menu and item has its own accelerator (P stays
    // free in the Viewer menu), Alt+F then L reaches "Load 3DS", which
    // enables "Compile", and Return presses the focused button.
    void worksFromTheKeyboard() {
        TempDir dir;
        write_file(dir.path + "tank.3ds", "3DS");
        ScriptedPrompts prompts;
        prompts.files.push_back(dir.path + "tank.3ds");
        RecordingStarter starter;
        TFrmMain form(dir.path, prompts, starter);
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));

        // The File menu is looked up through the menu bar by object name, which also proves it is
        // reachable from there.
        for (QMenu* menu : {form.menuBar()->findChild<QMenu*>("File1"), form.Viewer1, form.Resolution1}) {
            QVERIFY(menu != nullptr);
            QVERIFY2(!QKeySequence::mnemonic(menu->title()).isEmpty(), qPrintable(menu->title()));
            QSet<int> keys;
            for (QAction* a : menu->actions()) {
                if (a->isSeparator()) continue;
                const QKeySequence key = QKeySequence::mnemonic(a->text());
                QVERIFY2(!key.isEmpty(), qPrintable(a->text()));
                // The combined key and modifiers must be unique within each menu, so no two items
                // share an accelerator.
                QVERIFY2(!keys.contains(key[0].toCombined()), qPrintable(a->text()));
                keys.insert(key[0].toCombined());
            }
        }

        QTest::keyClick(&form, Qt::Key_F, Qt::AltModifier);
        QTRY_VERIFY(form.File1->isVisible());
        // The path queued in prompts.files answers the open dialog, so a model is loaded without
        // any real file dialog.
        QTest::keyClick(form.File1, Qt::Key_L);
        QTRY_COMPARE(prompts.dialogs.size(), size_t(1));
        QCOMPARE(prompts.dialogs[0].kind, FormFileDialog::Open3ds);
        QVERIFY(form.Button1->isEnabled());

        // F10 opens the menu bar.
        QTest::keyClick(&form, Qt::Key_F10);
        QTRY_VERIFY(form.File1->isVisible());
        QTest::keyClick(form.File1, Qt::Key_Escape);
        QTRY_VERIFY(!form.File1->isVisible());

        // Return on the focused "Compile" opens its save dialog (cancelled).
        form.Button1->setFocus();
        QTest::keyClick(form.Button1, Qt::Key_Return);
        // Compile opens its save dialog at once. The prompts do not supply a file for it, so
        // nothing is compiled.
        QCOMPARE(prompts.dialogs.size(), size_t(2));
        QCOMPARE(prompts.dialogs[1].kind, FormFileDialog::SaveVxl);
        // Return on the focused "Exit" closes the form.
        form.Button2->setFocus();
        QTest::keyClick(form.Button2, Qt::Key_Return);
        // QTRY waits while events are processed, because closing the form goes through the event
        // loop.
        QTRY_VERIFY(!form.isVisible());
        // Neither Compile nor Exit started the converter.
        QVERIFY(starter.calls.empty());
    }
};

QTEST_MAIN(FormSmokeTest)
#include "form_smoke_test.moc"
