"""Loopback stand-ins for the outside services, shared by the end-to-end tests.

run_e2e.py puts e2e/ on sys.path, so a test module imports them as
`from fakes.chat import ChatFake`.
"""
