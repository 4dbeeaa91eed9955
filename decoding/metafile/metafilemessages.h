#pragma once
// The short phrases a user sees when a metafile cannot be shown, kept in one
// place so the renderer, the helper process and its client say the same.

#include <QString>

namespace MetafileMessage {

inline QString notMetafile() { return QStringLiteral("無法辨識的向量檔格式"); }
inline QString noSize() { return QStringLiteral("向量檔沒有標示大小"); }
inline QString damaged() { return QStringLiteral("向量檔內容損毀"); }
inline QString tooLarge() { return QStringLiteral("圖片過大"); }
inline QString cannotDraw() { return QStringLiteral("無法繪製向量檔"); }
inline QString workerMissing() { return QStringLiteral("無法啟動向量檔解碼程式"); }
inline QString workerCrashed() { return QStringLiteral("向量檔解碼程式異常結束"); }
inline QString workerTimedOut() { return QStringLiteral("向量檔解碼逾時"); }
inline QString workerGarbled() { return QStringLiteral("向量檔解碼程式回應有誤"); }

}  // namespace MetafileMessage
