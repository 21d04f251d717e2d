import QtQuick
import RovaSonar

ShowImage {
}
