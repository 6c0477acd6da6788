/*
 * Answers the dialog's buttons and the picture source's progress calls; neither stops the work
 * itself, both only set the shared cancelled and failure flags that the work reads.
 */
#include "compressor/dialog_routines.h"
#include "compressor/usage_text.h"

int ButtonPressed(int id, VELDIALOG* dialog) {
    WorkState& w = g_work;
    switch (id) {
    case VEL_ID_CANCEL:
        if (w.work_ended) return 0;
        if (VELDialogAsk("Cancel the compression?", dialog) == 1) {
            // The work may have ended while the question was open, so the flag is checked again
            // before marking a cancel.
            if (!w.work_ended) {
                w.cancelled = 1;
                w.failure = 1;
                VELDialogSetText(dialog, VEL_ID_CANCEL, "Cancelling...");
                VELDialogEnable(dialog, VEL_ID_CANCEL, 0);
            } else if (!w.failure) {
                VELDialogMessage("Quaver finished mixing successfully before you cancelled!", dialog);
            }
        }
        return 1;
    case VEL_ID_VIEW:
        StartViewer(PlayerPath());
        return 1;
    case VEL_ID_ABOUT:
        VELDialogMessage(kAboutText, dialog);
        return 1;
    default:
        return 1;
    }
}

int SourceProgress(const char* text, int kind) {
    WorkState& w = g_work;
    switch (kind) {
    case GFILE_ERROR:
        VELDialogMessage(text, nullptr);
        w.failure = 1;
        return 1;
    case GFILE_ABORT:
        w.failure = 1;
        return 1;
    case GFILE_MESSAGE:
        VELDialogMessage(text, nullptr);
        // Messages and status text do not fail the work; the return only passes on a failure or
        // cancel already set, for example from the Cancel button.
        return w.failure != 0;
    default:
        SetStatusLine(text ? text : "");
        return w.failure != 0;
    }
}
