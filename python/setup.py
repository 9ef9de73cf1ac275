"""Python binding of the TRB driver library (libqeltrbs), over ctypes.

Installs offline with the system's setuptools: ``pip install ./python``.
"""
from setuptools import setup

setup(
    name="qeltrbs",
    version="1.0.0",
    description="TRB data-acquisition cards from Python (ctypes over libqeltrbs)",
    packages=["qeltrbs"],
    python_requires=">=3.9",
    install_requires=["numpy"],
)
