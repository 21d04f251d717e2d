import QtQuick
import QtQuick.Controls

ComboBox {
    padding: 0
    font.pixelSize: 18
}
