#pragma once
// DecodePane: the detail pane of a decoded log. It shows one frame: a heading with its number,
// direction, length, verdict and its part in an exchange (the request it answers or the response
// it got, with the response time), and below it the frame's fields, one line each: name, the
// bytes it covers in the frame, value and meaning. Selecting a field tells the owner the field's
// bytes (OnFieldSelected), which the window marks in the log view.
//
// The other frame's number in the heading is a link: clicking it asks the owner to show that frame
// (OnPeerActivated).
//
// It only shows what it is given; the window picks the frame and finds its words.

#include "decode/decoded_frame.h"
#include "framing/frame_index.h"

#include <QWidget>

#include <cstdint>
#include <functional>

class QLabel;
class QTreeWidget;

namespace vexlor {

class DecodePane : public QWidget {
    Q_OBJECT
public:
    explicit DecodePane(QWidget *parent = nullptr);

    // The heading's three lines and a few fields: the size the pane comes up in below the log,
    // which keeps the larger part of the window (the user may make it taller).
    QSize sizeHint() const override;

    // Shows frame index of the log (its check and description as the decoder made them).
    void showFrame(std::int32_t index, const Frame &frame, const FrameCheck &check,
                   const FrameDescription &description);
    // Shows no frame, with a line that says why ("Click a frame ...").
    void showNothing(const QString &why);

    std::int32_t frameShown() const { return frame_; } // -1: none
    // The heading as plain text.
    QString heading() const;
    QTreeWidget *fields() const { return fields_; }
    // Selects field row (as the user would); -1 clears the selection.
    void selectField(int row);

    // A field was selected: its first entry in the log and its entries (the whole frame for a
    // field whose length the frame implies); count 0 when the selection was cleared.
    std::function<void(std::int64_t first, std::int32_t count)> OnFieldSelected;
    // The other frame of the exchange was clicked in the heading (its number is a link).
    std::function<void(std::int32_t frame)> OnPeerActivated;
    QLabel *headingLabel() const { return heading_; }

private:
    void fieldChanged();

    QLabel *heading_ = nullptr;
    QTreeWidget *fields_ = nullptr;
    std::int32_t frame_ = -1;
    Frame shown_;
    QString plainHeading_;
};

// "3" for one byte, "3-4" for more, "" for a field the frame implies (length 0).
QString fieldBytesText(const DecodedField &field);

} // namespace vexlor
