#pragma once
// Every text the window shows the user, in one place.

#include "posfile.h"

#include <QDateTime>
#include <QLocale>
#include <QString>
#include <QStringList>

namespace Texts {

inline const QString Caption = QStringLiteral("簡易影像位置記錄器");
inline const QString MessageTitle = QStringLiteral("檔案輸出入");

inline const QString NoBackground = QStringLiteral("你必須載入第一張背景圖，才能編輯位置檔。");
inline const QString NoForeground = QStringLiteral("你並未載入前景圖片，無法使用位置檔設定。");
inline const QString SaveFirst = QStringLiteral("結束原位置檔前是否先存檔？");

inline QString backgroundNotLoaded(const QString& name, const QString& why)
{
    return QStringLiteral("無法載入背景圖「%1」：%2。\n原來的背景圖保持不變。").arg(name, why);
}
inline QString foregroundNotLoaded(const QString& name, const QString& why)
{
    return QStringLiteral("無法載入前景圖「%1」：%2。").arg(name, why);
}
inline const QString BoardFull = QStringLiteral("前景圖已達 32767 張的上限，無法再插入。");
inline const QString NoCurrentPicture = QStringLiteral("目前沒有選取的前景圖，無法變更。");


inline QString posFileReadProblem(const QString& name, const PosFileResult& status, int recordsRead)
{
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
    default:
        return QStringLiteral("位置檔「%1」第 %2 行不是正確的位置記錄，讀到此處為止；已載入前 %3 筆記錄。")
            .arg(name).arg(status.line).arg(recordsRead);
    }
}

inline QString posFileWriteProblem(const QString& name, const PosFileResult& status)
{
    QString why;
    switch (status.problem) {
    case PosFileProblem::NameNotWritable:
        why = QStringLiteral("第 %1 筆記錄的圖檔名稱含有雙引號或換行字元，位置檔無法記下").arg(status.recordIndex + 1);
        break;
    case PosFileProblem::FolderMissing:
        why = QStringLiteral("資料夾不存在");
        break;
    case PosFileProblem::PermissionDenied:
        why = QStringLiteral("沒有寫入權限");
        break;
    case PosFileProblem::ReadOnly:
        why = QStringLiteral("檔案設為唯讀");
        break;
    case PosFileProblem::DiskFull:
        why = QStringLiteral("磁碟空間不足");
        break;
    default:
        why = QStringLiteral("寫入時發生錯誤");
        break;
    }
    return QStringLiteral("無法儲存位置檔「%1」：%2。\n原有的檔案沒有被更動，目前的位置也尚未存檔。").arg(name, why);
}

inline QString picturesNotShown(const QStringList& names)
{
    return QStringLiteral("下列前景圖無法顯示，以叉形方框代替（位置記錄保留不變）：\n%1")
        .arg(names.join(QLatin1Char('\n')));
}

// The file dialog's size and date columns.
inline QString fileSize(qint64 bytes)
{
    if (bytes < 1024)
        return QStringLiteral("%1 位元組").arg(bytes);
    return QLocale().formattedDataSize(bytes, 1, QLocale::DataSizeTraditionalFormat);
}
inline QString fileTime(const QDateTime& time)
{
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
    return QStringLiteral("檔名太多：最多給一張背景圖和一個位置檔，多出的是 %1。")
        .arg(extra.join(QStringLiteral("、")));
}

}  // namespace Texts
