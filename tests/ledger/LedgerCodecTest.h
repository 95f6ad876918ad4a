/*
 * Declares the codec cases as private slots, which Qt Test finds through the meta-object and runs.
 * A slot ending in _data fills the table for the slot of the same name.
 */
#pragma once

#include <QObject>

// Kept apart from its definitions: moc cannot read the raw JSON literals of the cases.
class LedgerCodecTest final : public QObject {
    Q_OBJECT

private slots:
    void newLedgerIsThreeKeys();
    void stoppedGeneralSessionOmitsAbsentKeys();
    // Rename such a pair together, or the test loses the table it fetches from.
    void readsWhatOthersMayWrite_data();
    void readsWhatOthersMayWrite();
    void escapedTextsDecode();
    void refusesMalformedFiles_data();
    void refusesMalformedFiles();
    void roundTripsGeneratedLedgers_data();
    void roundTripsGeneratedLedgers();
    void roundTripsEdgeValues();
    void loneSurrogatesBecomeReplacementCharacters();
    void nonFiniteNumbersAreNeverWritten();
    void identicalTextsShareStorage();
    void checkpointsMatchWholeEncoding();
    void writtenStartIsLeftOutOfLaterTexts();
    void adoptedFileServesAsTheWrittenStart_data();
    void adoptedFileServesAsTheWrittenStart();
    void bytesWithoutSpareCapacityAreReadToo();
};
