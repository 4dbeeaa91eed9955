/*
 * Turns results from the picture loader, the position file code and the command line into finished
 * Chinese sentences, and holds the fixed labels beside them. Reasons and sentences are built in
 * two layers: whyNotLoaded and whyNotWritten give a bare cause without a full stop, and the other
 * functions set it into a sentence with the file's name. A file name handed in on its own goes
 * through ShownName::of before it is inserted. Nothing here keeps state, so the functions can be
 * called in any order.
 */
#pragma once
// Every text the window shows the user, in one place.

#include "pictureloader.h"
#include "posfile.h"
#include "shownname.h"

#include <QDateTime>
#include <QLocale>
#include <QString>
#include <QStringList>

namespace Texts {

// An inline constant may sit in a header included by several source files: they all share one
// object.
inline const QString Caption = QStringLiteral("簡易影像位置記錄器");
inline const QString MessageTitle = QStringLiteral("檔案輸出入");

inline const QString NoBackground = QStringLiteral("你必須載入第一張背景圖，才能編輯位置檔。");
inline const QString NoForeground = QStringLiteral("你並未載入前景圖片，無法使用位置檔設定。");
inline const QString SaveFirst = QStringLiteral("結束原位置檔前是否先存檔？");

inline QString backgroundNotLoaded(const QString& name, const QString& why)
{
    // Both values go into a single arg call, which fills the markers in one pass. A file name that
    // itself contains "%2" therefore stays as it is, and the reason lands in its own place.
    return QStringLiteral("無法載入背景圖「%1」：%2。\n原來的背景圖保持不變。").arg(ShownName::of(name), why);
}
inline QString foregroundNotLoaded(const QString& name, const QString& why)
{
    return QStringLiteral("無法載入前景圖「%1」：%2。").arg(ShownName::of(name), why);
}
// The commands beyond the two menus' own.
inline const QString Undo = QStringLiteral("復原(&U)");
// The letter after "&" is the item's keyboard mnemonic, put in brackets because the Chinese label
// has no Latin letter to underline. Two items of one menu should not share a letter.
inline const QString Redo = QStringLiteral("重做(&R)");
inline const QString ZoomIn = QStringLiteral("放大(&M)");
inline const QString ZoomOut = QStringLiteral("縮小(&W)");
inline const QString ZoomActual = QStringLiteral("實際大小(&A)");
inline const QString ZoomFit = QStringLiteral("符合視窗大小(&T)");
inline const QString SaveBoard = QStringLiteral("儲存盤面圖(&B)...");
// The undo and redo items name the step they take back or do again.
inline QString undoItem(const QString& step) { return QStringLiteral("復原%1(&U)").arg(step); }
// With StepDrag this gives "重做拖曳前景圖(&R)". A step's text must not contain "&", which a menu would
// read as a second mnemonic.
inline QString redoItem(const QString& step) { return QStringLiteral("重做%1(&R)").arg(step); }
// The step names follow "復原" or "重做" directly, so they are plain phrases without punctuation or a
// mnemonic.
inline const QString StepDrag = QStringLiteral("拖曳前景圖");
inline const QString StepKeys = QStringLiteral("以方向鍵移動前景圖");
inline const QString StepInsert = QStringLiteral("插入前景圖");
inline const QString StepChange = QStringLiteral("變更前景圖");
inline const QString StepDelete = QStringLiteral("刪除前景圖");

// The limit is written out as digits here and again in posFileReadProblem's TooManyRecords text; a
// new limit has to be changed in both.
inline const QString BoardFull = QStringLiteral("前景圖已達 32767 張的上限，無法再插入。");
inline const QString NoCurrentPicture = QStringLiteral("目前沒有選取的前景圖，無法變更。");
inline QString pictureNameNotWritable(const QString& name)
{
    // The same rule about quotes and line breaks is worded in whyNotWritten, which names the
    // record by its number instead of naming the file.
    return QStringLiteral("圖檔名稱「%1」含有雙引號或換行字元，位置檔無法記下這個名稱；請先將檔案改名再選取。")
        .arg(ShownName::of(name));
}


// Returns an empty string when there is no problem. recordsRead is the number of records kept
// before reading stopped, while status.line is a line of the file, so the two numbers need not
// agree.
inline QString posFileReadProblem(const QString& fullName, const PosFileResult& status, int recordsRead)
{
    const QString name = ShownName::of(fullName);
    switch (status.problem) {
    case PosFileProblem::None:
        return QString();
    case PosFileProblem::CannotOpen:
        return QStringLiteral("無法開啟位置檔「%1」：檔案不存在或沒有讀取權限。").arg(name);
    case PosFileProblem::ReadFailed:
        return QStringLiteral("讀取位置檔「%1」時發生錯誤，只載入了前 %2 筆記錄。").arg(name).arg(recordsRead);
    case PosFileProblem::TooManyRecords:
        return QStringLiteral("位置檔「%1」超過 32767 筆記錄，第 %2 行起未載入；已載入前 %3 筆記錄。")
            .arg(name).arg(status.line).arg(recordsRead);
    // Catches every value without a case above, so a new kind of read problem would be reported as
    // a malformed line until it gets its own case.
    default:
        return QStringLiteral("位置檔「%1」第 %2 行不是正確的位置記錄，讀到此處為止；已載入前 %3 筆記錄。")
            .arg(name).arg(status.line).arg(recordsRead);
    }
}

// Why a file couldn't be written, in words.
inline QString whyNotWritten(const PosFileResult& status)
{
    switch (status.problem) {
    case PosFileProblem::NameNotWritable:
        // recordIndex counts from 0 and the user counts from 1: index 0 is told as record 1.
        return QStringLiteral("第 %1 筆記錄的圖檔名稱含有雙引號或換行字元，位置檔無法記下").arg(status.recordIndex + 1);
    case PosFileProblem::FolderMissing:
        return QStringLiteral("資料夾不存在");
    case PosFileProblem::PermissionDenied:
        return QStringLiteral("沒有寫入權限");
    case PosFileProblem::ReadOnly:
        return QStringLiteral("檔案設為唯讀");
    case PosFileProblem::DiskFull:
        return QStringLiteral("磁碟空間不足");
    // PosFileProblem::None also ends up here, so ask for a reason only after a write has failed.
    default:
        return QStringLiteral("寫入時發生錯誤");
    }
}

inline QString posFileWriteProblem(const QString& name, const PosFileResult& status)
{
    // The text promises that the old file is unchanged, which holds only if a failed write leaves
    // that file in place.
    return QStringLiteral("無法儲存位置檔「%1」：%2。\n原有的檔案沒有被更動，目前的位置也尚未存檔。")
        .arg(ShownName::of(name), whyNotWritten(status));
}

// Why a picture isn't shown: the real cause, in words.
inline QString whyNotLoaded(const PictureLoad& load, qint64 pixelBudget = PictureLoader::defaultPixelBudget())
{
    // Stays empty when either side is zero or negative, which means the dimensions are not known.
    const QString size = !load.pixelSize.isEmpty()
                             ? QStringLiteral("%1 × %2 像素").arg(load.pixelSize.width()).arg(load.pixelSize.height())
                             : QString();
    // Cancelling and the pixel budget are tested before the failure code. A load stopped for one
    // of these reasons with failure still at None would otherwise return an empty reason.
    if (load.cancelled)
        return QStringLiteral("載入已取消");
    // Chinese counts large numbers in units of 萬, ten thousand, hence the division: a budget of
    // 250,000,000 pixels is shown as 25000 萬. The division drops any remainder.
    if (load.overBudget)
        return QStringLiteral("所有圖片合計的像素已達上限 %1 萬像素，這張圖（%2）無法再載入")
            .arg(pixelBudget / 10000).arg(size);
    switch (load.failure) {
    case DecodeFailure::None:
        return QString();
    case DecodeFailure::NotFound:
        return QStringLiteral("找不到檔案");
    case DecodeFailure::NotAFile:
        return QStringLiteral("不是一般檔案（資料夾、裝置或系統檔案無法當作圖檔）");
    case DecodeFailure::Unreadable:
        return QStringLiteral("無法讀取檔案（沒有讀取權限或讀取時發生錯誤）");
    case DecodeFailure::Empty:
        return QStringLiteral("檔案是空的");
    case DecodeFailure::NotPicture:
        return QStringLiteral("不是可辨識的圖檔");
    case DecodeFailure::Damaged:
        return QStringLiteral("圖檔內容損毀或不完整，無法解碼");
    case DecodeFailure::TooLarge:
        // Without dimensions there is no picture size to compare with the limits, so the text
        // speaks of the file instead.
        if (size.isEmpty())
            return QStringLiteral("檔案過大");
        return QStringLiteral("圖片過大（%1；上限為每邊 %2 像素、共 %3 萬像素）")
            .arg(size).arg(PictureLoader::MaxSide).arg(PictureLoader::MaxPixels / 10000);
    case DecodeFailure::TooSlow:
        return QStringLiteral("解碼時間過長，已停止");
    case DecodeFailure::OutOfMemory:
        return QStringLiteral("解碼所需的記憶體超過上限");
    case DecodeFailure::HelperFailed:
        return QStringLiteral("解碼程式無法啟動、異常結束或傳回了不正確的結果");
    }
    // The switch has no default, so a compiler can warn when a new DecodeFailure value lacks a
    // case; such a value gets this general wording.
    return QStringLiteral("無法解碼");
}

inline QString loadingPictures(const QString& name)
{
    return QStringLiteral("正在載入「%1」…").arg(ShownName::of(name));
}
inline const QString CancelLoad = QStringLiteral("取消");

// After an Open: how many pictures show the placeholder, and why, one line
// per file (listed lines, then how many more files there are).
inline QString picturesNotShown(int pictures, const QStringList& lines, int moreFiles)
{
    // The count goes in first and the lines last, since the lines hold file names: a "%1" in a
    // name is inserted after the last replacement and stays untouched. The count is of pictures,
    // not files, so it can be larger than the number of lines.
    QString text = QStringLiteral("有 %1 個前景圖無法顯示，以叉形方框代替（位置記錄保留不變）：\n%2")
                       .arg(pictures).arg(lines.join(QLatin1Char('\n')));
    // Formatted on its own and then appended, so this arg never searches the file names already in
    // the text.
    if (moreFiles > 0)
        text += QStringLiteral("\n……另有 %1 個檔案").arg(moreFiles);
    return text;
}
inline QString filesCancelled(int files)
{
    return QStringLiteral("%1 個檔案因載入已取消而未載入").arg(files);
}
inline QString pictureLine(const QString& name, const PictureLoad& load)
{
    // Uses whyNotLoaded's default argument, so an over-budget line names PictureLoader's default
    // budget. A load that succeeded would give empty brackets.
    return QStringLiteral("%1（%2）").arg(ShownName::of(name), whyNotLoaded(load));
}

// The file dialog's size and date columns.
inline QString fileSize(qint64 bytes)
{
    // Small sizes get an exact count in the window's own words. From 1024 bytes on, Qt divides by
    // powers of 1024 and keeps one decimal: 1536 bytes become 1.5 of the next unit.
    if (bytes < 1024)
        return QStringLiteral("%1 位元組").arg(bytes);
    return QLocale().formattedDataSize(bytes, 1, QLocale::DataSizeTraditionalFormat);
}
inline QString fileTime(const QDateTime& time)
{
    // Month and day have no leading zero and the hour runs from 00 to 23, so seven minutes past
    // nine on the fifth of March ends in "3/5 09:07".
    return QLocale().toString(time, QStringLiteral("yyyy/M/d HH:mm"));
}

// The command line (imagepos --help).
inline const QString CommandLineDescription =
    QStringLiteral("簡易影像位置記錄器：在背景圖上擺放前景圖，並記錄它們的位置。\n"
                   "給了背景圖，就像以「編輯位置圖」選了它；再給位置檔，接著像以「載入位置檔」選了它。");
inline const QString HelpOption = QStringLiteral("顯示這份說明後結束。");
inline const QString VersionOption = QStringLiteral("顯示版本後結束。");
inline const QString BackgroundArgument = QStringLiteral("背景圖");
inline const QString BackgroundArgumentHelp = QStringLiteral("開啟時載入的背景圖檔。");
inline const QString PositionsArgument = QStringLiteral("位置檔");
inline const QString PositionsArgumentHelp = QStringLiteral("載入背景圖後接著開啟的位置檔（.pos）。");
inline QString tooManyArguments(const QStringList& extra)
{
    // extra holds just the names beyond the two that are accepted, not the whole line.
    return QStringLiteral("檔名太多：最多給一張背景圖和一個位置檔，多出的是 %1。")
        .arg(extra.join(QStringLiteral("、")));
}
// The other mistakes on the command line, each printed above the usage;
// options are shown as typed ("--bogus", "-style").
inline QString unknownOptions(const QStringList& options)
{
    return QStringLiteral("無法辨識的選項：%1。").arg(options.join(QStringLiteral("、")));
}
inline QString missingOptionValue(const QString& option)
{
    return QStringLiteral("選項 %1 後面少了它的值。").arg(option);
}
inline QString unexpectedOptionValue(const QString& option)
{
    return QStringLiteral("選項 %1 不接受值。").arg(option);
}
inline const QString CommandLineMistake = QStringLiteral("命令列有誤。");

// A picture of the board: the menu command and imagepos --render.
inline const QString BoardPictureFilter = QStringLiteral("PNG 圖檔(*.png)|*.png");
inline const QString BoardPictureEmpty = QStringLiteral("盤面上還沒有背景圖，沒有可以儲存的盤面圖。");
// Running out of memory while drawing has its own sentence, because whyNotWritten has no wording
// for it.
inline QString boardPictureTooLarge(const QString& name)
{
    return QStringLiteral("無法儲存盤面圖「%1」：盤面太大，記憶體不足以產生這張圖。").arg(ShownName::of(name));
}
inline QString boardPictureWriteProblem(const QString& name, const PosFileResult& status)
{
    // Borrows the position file's write reasons. NameNotWritable does not suit a picture, as its
    // wording speaks of a record in a position file.
    return QStringLiteral("無法儲存盤面圖「%1」：%2。\n原有的檔案沒有被更動。").arg(ShownName::of(name), whyNotWritten(status));
}
inline const QString RenderOption =
    QStringLiteral("不開視窗，把盤面畫成 PNG 圖檔後結束：後面依序給背景圖、位置檔和輸出圖三個檔名。");
inline QString renderStatuses(int background, int positions, int output, int placeholders)
{
    // The 0 and 2 are fixed in the text, so the 2 has to agree with CommandLine::FailStatus, which
    // main returns for a mistake. The other four come from the caller. "%4" stands in two places,
    // and one arg call fills both.
    return QStringLiteral("以 --render 畫盤面圖時的結束狀態：0 完成；2 命令列有誤；"
                          "%1 背景圖無法載入；%2 位置檔無法讀取（或只讀到一部分）；%3 輸出圖無法寫入；"
                          "%4 有前景圖無法顯示，以叉形方框代替（圖仍照盤面的樣子寫出）。"
                          "除了 %4，出錯時不寫出任何圖檔。")
        .arg(background).arg(positions).arg(output).arg(placeholders);
}
inline QString renderNeedsThreeNames(int given)
{
    return QStringLiteral("--render 需要三個檔名：背景圖、位置檔和輸出圖，卻給了 %1 個。").arg(given);
}
// An empty name in quotes still counts as a name, so a line can have three names and yet need this
// message.
inline const QString RenderEmptyName = QStringLiteral("--render 的檔名不可以是空的。");
inline QString renderNotWritten(const QString& name)
{
    // Gives no cause of its own. It does not apply to the placeholder status, where renderStatuses
    // says the picture is still written.
    return QStringLiteral("未寫出盤面圖「%1」。").arg(ShownName::of(name));
}

}  // namespace Texts
