// SPDX-License-Identifier: GPL-2.0
/*
 * iotest_uio: the interrupt of one ISA AD/DA/IO card, for a program in user
 * space that drives the card's eight ports itself.
 *
 * The module claims the card's ports (so /proc/ioports shows who has them)
 * and registers a UIO device named iotest_card_0x<base>_irq<irq>: a 4-byte
 * read() of /dev/uioN waits for the card's interrupt and returns the count
 * of interrupts so far. The handler masks the line, since only the program
 * knows how to quiet the card; the program writes 1 to unmask it again and
 * 0 to mask it. The enabled state is kept here, so a repeated write never
 * unbalances the kernel's disable depth.
 */
#include <linux/interrupt.h>
#include <linux/ioport.h>
#include <linux/module.h>
#include <linux/platform_device.h>
#include <linux/spinlock.h>
#include <linux/uio_driver.h>

#define DRIVER_NAME "iotest_uio"
#define CARD_PORTS 8

static unsigned int base = 0x300;
module_param(base, uint, 0444);
MODULE_PARM_DESC(base, "The card's port base, 0x100-0x3f8 (default 0x300)");

static unsigned int irq = 3;
module_param(irq, uint, 0444);
MODULE_PARM_DESC(irq, "The card's interrupt line, 2-7 (default 3); 2 or 9 is IRQ 9, where an AT wires line 2");

static struct platform_device *card_device;
static struct uio_info card_info;
static char card_name[sizeof("iotest_card_0x000_irq00")];
static DEFINE_SPINLOCK(card_lock);
static bool card_irq_enabled = true;

/* Masks the line unless it is masked already; the caller holds card_lock. */
static void card_irq_disable(int line)
{
	if (card_irq_enabled) {
		disable_irq_nosync(line);
		card_irq_enabled = false;
	}
}

static irqreturn_t card_interrupt(int line, struct uio_info *info)
{
	spin_lock(&card_lock);
	card_irq_disable(line);
	spin_unlock(&card_lock);
	return IRQ_HANDLED; /* UIO counts the event and wakes the readers. */
}

static int card_irqcontrol(struct uio_info *info, s32 on)
{
	unsigned long flags;

	spin_lock_irqsave(&card_lock, flags);
	if (!on) {
		card_irq_disable(info->irq);
	} else if (!card_irq_enabled) {
		card_irq_enabled = true;
		enable_irq(info->irq);
	}
	spin_unlock_irqrestore(&card_lock, flags);
	return 0;
}

/* The kernel's IRQ number for the card's line: an AT wires line 2 to 9. */
static int card_kernel_irq(unsigned int line)
{
	if (line == 2 || line == 9)
		return 9;
	if (line >= 3 && line <= 7)
		return line;
	return -EINVAL;
}

static int __init iotest_uio_init(void)
{
	int line = card_kernel_irq(irq);
	int ret;

	if (line < 0 || base < 0x100 || base > 0x400 - CARD_PORTS) {
		pr_err(DRIVER_NAME ": base 0x%x or irq %u out of range (base 0x100-0x3f8, irq 2-7 or 9)\n",
		       base, irq);
		return -EINVAL;
	}
	if (!request_region(base, CARD_PORTS, DRIVER_NAME)) {
		pr_err(DRIVER_NAME ": ports 0x%x-0x%x are claimed by another driver (see /proc/ioports)\n",
		       base, base + CARD_PORTS - 1);
		return -EBUSY;
	}
	card_device = platform_device_register_simple(DRIVER_NAME, PLATFORM_DEVID_NONE, NULL, 0);
	if (IS_ERR(card_device)) {
		ret = PTR_ERR(card_device);
		goto release_ports;
	}
	snprintf(card_name, sizeof(card_name), "iotest_card_0x%03x_irq%d", base, line);
	card_info.name = card_name;
	card_info.version = IOTEST_UIO_VERSION;
	card_info.irq = line;
	card_info.irq_flags = 0; /* an ISA line is edge-triggered and not shared */
	card_info.handler = card_interrupt;
	card_info.irqcontrol = card_irqcontrol;
	ret = uio_register_device(&card_device->dev, &card_info);
	if (ret) {
		if (ret == -EBUSY)
			pr_err(DRIVER_NAME ": irq %d is held by another driver (see /proc/interrupts)\n", line);
		else
			pr_err(DRIVER_NAME ": no UIO device for irq %d (%d)\n", line, ret);
		goto unregister_device;
	}
	return 0;

unregister_device:
	platform_device_unregister(card_device);
release_ports:
	release_region(base, CARD_PORTS);
	return ret;
}

static void __exit iotest_uio_exit(void)
{
	uio_unregister_device(&card_info);
	platform_device_unregister(card_device);
	release_region(base, CARD_PORTS);
}

module_init(iotest_uio_init);
module_exit(iotest_uio_exit);

MODULE_DESCRIPTION("UIO interrupt and port claim of one ISA AD/DA/IO card");
MODULE_VERSION(IOTEST_UIO_VERSION);
MODULE_LICENSE("GPL");
