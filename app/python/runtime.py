"""The host's runtime as scripts see it: ZB_Ivy and every other registered core interface by name,
scene constructors, node access, time, inspection (indices from 1), files and pictures."""
import sys as _sys
import types as _types

from . import _tendrilla as _ext

Point3 = _ext.Point3
Quat = _ext.Quat
EulerAngles = _ext.EulerAngles
Color = _ext.Color
Matrix3 = _ext.Matrix3
StandardMaterial = _ext.StandardMaterial
Node = _ext.Node

Box = _ext.Box
Plane = _ext.Plane
Sphere = _ext.Sphere
Cylinder = _ext.Cylinder
mesh = _ext.mesh
Omnilight = _ext.Omnilight
Freecamera = _ext.Freecamera
SplineShape = _ext.SplineShape
convertToMesh = _ext.convertToMesh
convertToPoly = _ext.convertToPoly
getNodeByName = _ext.getNodeByName
delete = _ext.delete
isValidNode = _ext.isValidNode
resetMaxFile = _ext.resetMaxFile
importFile = _ext.importFile
exportFile = _ext.exportFile

getNumVerts = _ext.getNumVerts
getNumFaces = _ext.getNumFaces
getVert = _ext.getVert
getFace = _ext.getFace
getFaceMatID = _ext.getFaceMatID
getFaceSmoothGroup = _ext.getFaceSmoothGroup
getEdgeVis = _ext.getEdgeVis
getNumCPVVerts = _ext.getNumCPVVerts
getVertColor = _ext.getVertColor
numSplines = _ext.numSplines
numKnots = _ext.numKnots
getKnotPoint = _ext.getKnotPoint
getKnotType = _ext.getKnotType
isClosed = _ext.isClosed

meshop = _types.SimpleNamespace(
    getMapSupport=_ext.meshop_getMapSupport,
    getNumMapVerts=_ext.meshop_getNumMapVerts,
    getMapVert=_ext.meshop_getMapVert,
    getMapFace=_ext.meshop_getMapFace,
)


class _Runtime(_types.ModuleType):
    """Module attributes that are live host state."""

    @property
    def sliderTime(self):
        return _ext.get_slider_time()

    @sliderTime.setter
    def sliderTime(self, frame):
        _ext.set_slider_time(frame)

    @property
    def objects(self):
        return _ext.objects()

    def __getattr__(self, name):
        # Core interfaces by their registered names (ZB_Ivy among them).
        iface = _ext.core_interface(name)
        if iface is None:
            raise AttributeError("runtime has no attribute or interface named %r" % name)
        return iface


_sys.modules[__name__].__class__ = _Runtime
